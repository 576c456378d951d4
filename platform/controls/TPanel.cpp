#include "platform/controls/TPanel.h"

#include "platform/controls/accessibility.h"

#include <QColor>
#include <QPaintEvent>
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

// A box on the panel repaints the panel behind it at each key; only the bevel lines that the
// repainted area touches are drawn, which gives the same pixels.
void TPanel::paintEvent(QPaintEvent* e)
{
    QPainter painter(this);
    const QRect area = e->rect();
    auto line = [&](QPoint from, QPoint to) {
        if (QRect(from, to).normalized().intersects(area))
            painter.drawLine(from, to);
    };
    auto bevel = [&](QRect r, Bevel kind) {
        if (kind == Bevel::None)
            return;
        const QColor light = palette().color(QPalette::Light);
        const QColor dark = palette().color(QPalette::Dark);
        painter.setPen(kind == Bevel::Raised ? light : dark);
        line(r.topLeft(), r.topRight());
        line(r.topLeft(), r.bottomLeft());
        painter.setPen(kind == Bevel::Raised ? dark : light);
        line(r.bottomLeft(), r.bottomRight());
        line(r.topRight(), r.bottomRight());
    };
    const QRect outer = rect();
    bevel(outer, outer_);
    bevel(outer.adjusted(1, 1, -1, -1), inner_);
}

} // namespace vcl
