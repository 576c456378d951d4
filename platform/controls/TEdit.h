#pragma once
// The window's single-line edit box.

#include "platform/controls/TCustomEdit.h"

class QWidget;

namespace vcl {

// A single-line edit box.
class TEdit : public TCustomEdit {
    Q_OBJECT
public:
    explicit TEdit(QWidget* parent = nullptr);

signals:
    // After every change of the text, by the user or by the program.
    void changed();
};

} // namespace vcl
