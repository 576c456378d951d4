#include "platform/controls/TPanel.h"

#include "platform/controls/accessibility.h"

#include <QColor>
#include <QPainter>
#include <QPalette>
#include <QRect>

namespace vcl {

TPanel::TPanel(QWidget* parent, Bevel outer, Bevel inner) : QFrame(parent), outer_(outer), inner_(inner)
{
    installAccessiblePanel();
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
}

void TPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    auto bevel = [&](QRect r, Bevel kind) {
        if (kind == Bevel::None)
            return;
        const QColor light = palette().color(QPalette::Light);
        const QColor dark = palette().color(QPalette::Dark);
        const QColor topLeft = kind == Bevel::Raised ? light : dark;
        const QColor bottomRight = kind == Bevel::Raised ? dark : light;
        painter.setPen(topLeft);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
    };
    const QRect outer = rect();
    bevel(outer, outer_);
    bevel(outer.adjusted(1, 1, -1, -1), inner_);
}

} // namespace vcl
