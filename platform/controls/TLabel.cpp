/*
 * Builds a caption that shows markup characters literally, sits top left and takes no focus.
 */
#include "platform/controls/TLabel.h"

namespace vcl {

TLabel::TLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent)
{
    setFocusPolicy(Qt::NoFocus);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

} // namespace vcl
