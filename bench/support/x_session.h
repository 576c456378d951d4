#pragma once
// The real X display the benchmarks measure on: keys sent through XTEST as a keyboard would
// send them, and the moment the X server reports a window's area drawn (XDamage, one report per
// rectangle drawn), read on a connection of the benchmark's own.
#include <QPoint>
#include <QRect>
#include <QRegion>

#include <cstdint>
#include <map>
#include <vector>

struct _XDisplay;

namespace bench {

class RunningProgram;
using XWindow = unsigned long;

// What a probe reports (bench/probes/probe_report.h): its window, and the area whose drawing
// ends a measurement.
struct WatchedArea {
    XWindow window = 0;
    QRect area;
};
WatchedArea readWatchedArea(RunningProgram& program, int timeoutMs = 20000);

class XSession {
public:
    // Opens $DISPLAY, or the display named; throws when there is none or it lacks XTEST or DAMAGE.
    explicit XSession(const char* displayName = nullptr);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Reports the drawing into the window from now on.
    void watch(XWindow window);
    // Gives the window the keyboard focus, as a click into it would.
    void focus(XWindow window);
    // Presses and releases the key of a keysym; returns the time just before the press was sent.
    std::int64_t sendKey(unsigned long keysym);
    // Moves the pointer to a point of the window and clicks the first button there.
    void click(XWindow window, const QPoint& at);
    // Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
    void askToClose(XWindow window);
    // Returns once the server has handled every request sent so far (the keys sent are on their
    // way to the program).
    void sync();

    // The time the server reported drawing in the window that meets area (window coordinates);
    // 0 when none came within the time.
    std::int64_t waitForDrawing(XWindow window, const QRect& area, int timeoutMs);
    // Waits (at most timeoutMs) for the window's first drawing, which tells that it is mapped and
    // can take the focus; it may have come already.
    void waitUntilShown(XWindow window, int timeoutMs);
    // The pixels of the window's area as the server holds them now, row by row.
    std::vector<std::uint32_t> pixels(XWindow window, const QRect& area);
    // The time the server reported drawing in the window that meets area after which the area
    // holds exactly these pixels: the look a key leaves, whatever else was drawn there before
    // it; 0 when the area did not come to look so within the time.
    std::int64_t waitForLook(XWindow window, const QRect& area, const std::vector<std::uint32_t>& look, int timeoutMs);
    // Reads and drops drawing reports until none has come for quietMs.
    void settle(int quietMs);
    // Reads and drops drawing reports for ms (a blinking caret never lets a window settle).
    void pause(int ms);

    // Watches every top-level window created from now on (the windows of a program started next).
    void watchNewWindows();
    // The time a new top-level window had been drawn whole, each pixel at least once since it was
    // created; 0 when none was within the time. What was drawn before the time ran out counts
    // for the next call. The window drawn is put into *drawnWindow when one is given.
    std::int64_t waitForNewWindowDrawn(int timeoutMs, XWindow* drawnWindow = nullptr);
    // Whether a top-level window was created since watchNewWindows (drawn or not).
    bool newWindowCreated() const { return !drawnSinceCreated_.empty(); }

private:
    struct Drawing {
        XWindow window;
        QRect area;
        QRect bounds; // the window's own rectangle, at the origin
    };
    // The next drawing report, or false when none came before the deadline; a new window met on
    // the way is watched.
    bool nextDrawing(std::int64_t deadlineNs, Drawing& drawing);

    _XDisplay* display_ = nullptr;
    int damageEventBase_ = 0;
    std::map<XWindow, QRegion> drawnSinceCreated_;
};

} // namespace bench
