#pragma once
// The window's wait pointer while the database works: shown at the engine's first report of
// work, back to normal once the engine has been quiet for a moment.

#include <QElapsedTimer>
#include <QTimer>

namespace ui {

class WaitPointer {
public:
    WaitPointer();
    ~WaitPointer();
    WaitPointer(const WaitPointer&) = delete;
    WaitPointer& operator=(const WaitPointer&) = delete;

    // The engine reports its work to this pointer from now on.
    void followEngineWork();
    // It no longer does, for work the user does not wait for (the warm-up's reads); a pointer
    // shown still returns to normal.
    void ignoreEngineWork();
    // For good, at the close: the pointer stays as it is until the window is gone.
    void stop();
    bool shown() const { return shown_; }

private:
    void busy();
    void tick();

    QTimer timer_;
    QElapsedTimer sinceBusy_;
    bool shown_ = false;
};

} // namespace ui
