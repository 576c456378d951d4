#include "platform/controls/TEdit.h"

namespace vcl {

TEdit::TEdit(QWidget* parent) : TCustomEdit(parent)
{
    connect(this, &TCustomEdit::userEdited, this, &TEdit::changed);
    connect(this, &QLineEdit::textChanged, this, [this] {
        // Edits made inside the box's own event handling are reported once, when it ends.
        if (!inUserEdit())
            emit changed();
    });
}

} // namespace vcl
