/*
 * Sets a push button's default and focus behaviour at construction.
 */
#include "platform/controls/TButton.h"

namespace vcl {

TButton::TButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    // Qt turns this on for buttons inside a QDialog.
    setAutoDefault(false);
    setDefault(false);
    setFocusPolicy(Qt::StrongFocus);
}

} // namespace vcl
