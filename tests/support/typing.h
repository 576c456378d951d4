#pragma once
// Keys sent as real key events, the way a keyboard's would arrive.
#include <QString>
#include <Qt>

class QWidget;

namespace testsupport {

// Types text into the widget with the focus, key by key, as real key events.
void typeText(QWidget* widget, const QString& text);
// Sends one key press and release to the focused widget of the window.
void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// An input method's event as fcitx sends it: the composition underlined with its caret at
// the end, and the text it commits.
void sendInputMethod(QWidget* box, const QString& composing, const QString& commit = {});

} // namespace testsupport
