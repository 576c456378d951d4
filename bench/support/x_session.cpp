/*
 * Sends input to another program's windows through XTEST and times what they draw from XDamage
 * reports, all on one X connection. The waits for drawing run on nextDrawing, which takes events
 * off a single queue, so a report one wait passes over is gone for the next. A window must be
 * watched before its drawing can be seen. Times are read from monotonicNs as a report is taken up
 * here, and 0 stands for a timeout.
 */
#include "support/x_session.h"

#include "support/process_timing.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace bench {
namespace {

// A window may be gone by the time a request about it arrives (a program ended between two
// runs); that is no failure of the measurement.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// Never negative, since poll takes a negative timeout as waiting forever. Part milliseconds are
// cut off: 1,999,999 ns left gives 1, and 999,999 ns gives 0, a poll that only looks.
int remainingMs(std::int64_t deadlineNs)
{
    return int(std::max<std::int64_t>(0, (deadlineNs - monotonicNs()) / 1'000'000));
}

} // namespace

WatchedArea readWatchedArea(RunningProgram& program, int timeoutMs)
{
    std::istringstream line(program.readLine(timeoutMs));
    WatchedArea watched;
    int x = 0, y = 0, width = 0, height = 0;
    // Five decimal numbers parted by blanks, such as "4194305 160 166 485 205"; a line with fewer,
    // or an empty one, throws.
    if (!(line >> watched.window >> x >> y >> width >> height))
        throw std::runtime_error("the probe did not report its window");
    watched.area = QRect(x, y, width, height);
    return watched;
}

XSession::XSession(const char* displayName)
{
    display_ = XOpenDisplay(displayName);
    if (!display_)
        throw std::runtime_error("no X display (DISPLAY is not set or cannot be opened)");
    int damageError = 0, major = 0, minor = 0, xtestEvent = 0, xtestError = 0;
    if (!XDamageQueryExtension(display_, &damageEventBase_, &damageError)
        || !XTestQueryExtension(display_, &xtestEvent, &xtestError, &major, &minor)) {
        // The destructor does not run when a constructor throws, so the connection is closed here.
        XCloseDisplay(display_);
        throw std::runtime_error("the X server lacks the DAMAGE or XTEST extension");
    }
    // Xlib keeps one error handler for the whole process, and its default one ends the program.
    XSetErrorHandler(ignoreXError);
}

XSession::~XSession() { XCloseDisplay(display_); }

void XSession::watch(XWindow window)
{
    // Raw rectangles are reported one by one without the damage having to be subtracted in
    // between, so its id need not be kept.
    XDamageCreate(display_, window, XDamageReportRawRectangles);
    XSync(display_, False);
}

void XSession::focus(XWindow window)
{
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
}

std::int64_t XSession::sendKey(unsigned long keysym)
{
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    // Taken before the events are queued, so that the way to the server counts in the measured
    // time.
    const std::int64_t sent = monotonicNs();
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
    return sent;
}

void XSession::click(XWindow window, const QPoint& at)
{
    int rootX = 0, rootY = 0;
    Window child = 0;
    // XTEST moves the pointer in root coordinates, so the window's position on the screen is added
    // first.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), at.x(), at.y(), &rootX, &rootY, &child);
    XTestFakeMotionEvent(display_, -1, rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(display_, Button1, True, CurrentTime);
    XTestFakeButtonEvent(display_, Button1, False, CurrentTime);
    XFlush(display_);
}

void XSession::askToClose(XWindow window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // Data of format 32 is passed to Xlib as longs, even where a long has 64 bits.
    event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

void XSession::sync() { XSync(display_, False); }

bool XSession::nextDrawing(std::int64_t deadlineNs, Drawing& drawing)
{
    for (;;) {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == CreateNotify && event.xcreatewindow.parent == DefaultRootWindow(display_)) {
                // Entered even if the window never draws, which is what newWindowCreated goes by.
                drawnSinceCreated_[event.xcreatewindow.window] = QRegion();
                watch(event.xcreatewindow.window);
            } else if (event.type == damageEventBase_ + XDamageNotify) {
                const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
                drawing = {damage.drawable, QRect(damage.area.x, damage.area.y, damage.area.width, damage.area.height),
                           QRect(0, 0, damage.geometry.width, damage.geometry.height)};
                return true;
            }
        }
        // Polled only once Xlib's queue is empty: events already read from the socket would not
        // wake poll. XPending has also flushed the requests still waiting to go out.
        pollfd ready{ConnectionNumber(display_), POLLIN, 0};
        if (poll(&ready, 1, remainingMs(deadlineNs)) <= 0)
            return false;
    }
}

std::int64_t XSession::waitForDrawing(XWindow window, const QRect& area, int timeoutMs)
{
    const std::int64_t deadline = monotonicNs() + std::int64_t(timeoutMs) * 1'000'000;
    Drawing drawing{};
    while (nextDrawing(deadline, drawing))
        if (drawing.window == window && drawing.area.intersects(area))
            return monotonicNs();
    return 0;
}

std::vector<std::uint32_t> XSession::pixels(XWindow window, const QRect& area)
{
    std::vector<std::uint32_t> found;
    XImage* image = XGetImage(display_, window, area.x(), area.y(), unsigned(area.width()), unsigned(area.height()),
                              AllPlanes, ZPixmap);
    // The server refuses an area that is not wholly inside the window or on the screen, or a
    // window that is gone; the result is then empty.
    if (!image)
        return found;
    found.reserve(std::size_t(area.width()) * std::size_t(area.height()));
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            found.push_back(std::uint32_t(XGetPixel(image, x, y)));
    XDestroyImage(image);
    return found;
}

std::int64_t XSession::waitForLook(XWindow window, const QRect& area, const std::vector<std::uint32_t>& look,
                                   int timeoutMs)
{
    const std::int64_t deadline = monotonicNs() + std::int64_t(timeoutMs) * 1'000'000;
    Drawing drawing{};
    while (nextDrawing(deadline, drawing)) {
        if (drawing.window != window || !drawing.area.intersects(area))
            continue;
        const std::int64_t drawn = monotonicNs(); // before the look is read back
        // Each report that meets the area costs a round trip to the server; the time returned is
        // that of the first one after which the pixels match.
        if (pixels(window, area) == look)
            return drawn;
    }
    return 0;
}

void XSession::waitUntilShown(XWindow window, int timeoutMs)
{
    // X coordinates have 16 signed bits, so a side of 32768 takes in any window. A timeout is
    // passed over in silence.
    waitForDrawing(window, QRect(0, 0, 1 << 15, 1 << 15), timeoutMs);
}

void XSession::settle(int quietMs)
{
    Drawing drawing{};
    // The deadline starts afresh with each report: with quietMs 50 and reports at 0, 40 and 80 ms,
    // this returns at about 130 ms.
    while (nextDrawing(monotonicNs() + std::int64_t(quietMs) * 1'000'000, drawing)) {}
}

void XSession::pause(int ms)
{
    // Fixed once, unlike in settle, so steady drawing cannot prolong the pause.
    const std::int64_t deadline = monotonicNs() + std::int64_t(ms) * 1'000'000;
    Drawing drawing{};
    while (nextDrawing(deadline, drawing)) {}
}

void XSession::watchNewWindows()
{
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
    // Takes what is already queued without waiting; windows met on the way are entered in the map,
    // so it is cleared only afterwards.
    settle(0);
    drawnSinceCreated_.clear();
}

std::int64_t XSession::waitForNewWindowDrawn(int timeoutMs, XWindow* drawnWindow)
{
    const std::int64_t deadline = monotonicNs() + std::int64_t(timeoutMs) * 1'000'000;
    Drawing drawing{};
    while (nextDrawing(deadline, drawing)) {
        const auto found = drawnSinceCreated_.find(drawing.window);
        if (found == drawnSinceCreated_.end())
            continue;
        found->second += drawing.area;
        // A window of 100 x 50 drawn as a left part 60 wide and a right part 40 wide counts as
        // whole at the second report. The bounds come from the latest report, so a window that
        // grew must have its new part drawn too.
        if (QRegion(drawing.bounds).subtracted(found->second).isEmpty()) {
            const std::int64_t drawn = monotonicNs();
            if (drawnWindow)
                *drawnWindow = drawing.window;
            // Forgets the other new windows as well; only those created later can end the next
            // wait.
            drawnSinceCreated_.clear();
            return drawn;
        }
    }
    return 0;
}

} // namespace bench
