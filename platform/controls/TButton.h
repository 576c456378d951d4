#pragma once
// The window's push button: a plain button that Enter presses as Space does, never a default
// button.

#include <QPushButton>
#include <QString>

namespace vcl {

// A push button; not a default button, Enter presses it like Space.
class TButton : public QPushButton {
    Q_OBJECT
public:
    explicit TButton(const QString& caption, QWidget* parent = nullptr);
};

} // namespace vcl
