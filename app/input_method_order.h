#pragma once

class QApplication;

namespace app {

// On native Wayland, Qt's input method modules (ibus, fcitx5) answer each key later, over
// D-Bus: a key the module passes on goes to the window through Qt's window-system queue, while
// the texts the module composed for the keys after it are sent to whichever box has the focus
// when their signals are processed, which can be before the key passed on reaches the window.
// Installed once the application exists, this keeps each such text behind the key passed on
// before it, so that an Enter or Tab moves the focus before the texts typed after it arrive.
void keepInputMethodOrder(QApplication& application);

} // namespace app
