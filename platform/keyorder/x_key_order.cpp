// The X side of the hold: what the X connection delivers goes through the hold, and what the
// hold asks for goes out through the X server.
#include "platform/keyorder/x_key_order.h"

#include "platform/keyorder/logging.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace keyorder {

namespace {

// The key symbols after which the focus may be elsewhere.
constexpr xcb_keysym_t kReturn = 0xff0d;
constexpr xcb_keysym_t kKeypadEnter = 0xff8d;
constexpr xcb_keysym_t kTab = 0xff09;
constexpr xcb_keysym_t kLeftTab = 0xfe20; // Shift+Tab

constexpr xcb_keysym_t kMarkerSymbols[] = {0xff13, 0xff14}; // Pause, Scroll_Lock

constexpr std::uint8_t kSentBit = 0x80; // set by the X server on an event another client sent

// The free time of the window is counted in ticks; a tick that comes late was held up by the
// window's own work, which does not count.
constexpr int kTickMs = 50;

const xcb_key_press_event_t& asKey(const KeyEvent& key)
{
    return *reinterpret_cast<const xcb_key_press_event_t*>(key.bytes.data());
}

KeyEvent fromX(const xcb_generic_event_t* event)
{
    KeyEvent key;
    std::memcpy(key.bytes.data(), event, key.bytes.size());
    const auto& x = asKey(key);
    key.type = (event->response_type & ~kSentBit) == XCB_KEY_PRESS ? KeyEvent::Type::Press : KeyEvent::Type::Release;
    key.sent = (event->response_type & kSentBit) != 0;
    key.code = x.detail;
    key.state = x.state;
    return key;
}

} // namespace

std::unique_ptr<XKeyOrder> XKeyOrder::create(QWidget& window)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return nullptr;
    std::unique_ptr<XKeyOrder> order(new XKeyOrder(window, x11->connection()));
    if (!order->hold_.mapping().marker) {
        qCWarning(lcKeys) << "no key of this keyboard can mark a hold: keys after Enter and Tab go on unheld";
        return nullptr;
    }
    return order;
}

XKeyOrder::XKeyOrder(QWidget& window, xcb_connection_t* connection) : window_(&window), connection_(connection)
{
    readKeyboardMapping();
    bound_.setInterval(kTickMs);
    connect(&bound_, &QTimer::timeout, this, &XKeyOrder::tick);
    QCoreApplication::instance()->installNativeEventFilter(this);
    QCoreApplication::instance()->installEventFilter(this);
}

XKeyOrder::~XKeyOrder()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeNativeEventFilter(this);
        app->removeEventFilter(this);
    }
}

// The key codes of the focus keys, and the marker's: Pause, or else Scroll Lock, keys no input
// method takes for its own, whose release it passes on. A key code without a symbol would not
// do: ibus answers such a key with an error, and Qt then drops it.
void XKeyOrder::readKeyboardMapping()
{
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - first + 1;
    const std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_keyboard_mapping_reply(connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr),
        &std::free);
    if (!mapping)
        return;
    const int perCode = mapping->keysyms_per_keycode;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    if (perCode <= 0 || xcb_get_keyboard_mapping_keysyms_length(mapping.get()) < count * perCode)
        return;
    KeyMapping read;
    std::array<std::uint8_t, std::size(kMarkerSymbols)> markers {};
    for (int i = 0; i < count; ++i) {
        const xcb_keysym_t* row = symbols + i * perCode;
        const xcb_keysym_t* end = row + perCode;
        const auto code = static_cast<std::uint8_t>(first + i);
        read.movesFocus[code] = std::any_of(row, end, [](xcb_keysym_t s) { return s == kReturn || s == kKeypadEnter || s == kTab || s == kLeftTab; });
        for (std::size_t m = 0; m < std::size(kMarkerSymbols); ++m) {
            if (row[0] == kMarkerSymbols[m] && !markers[m])
                markers[m] = code;
        }
    }
    const auto found = std::find_if(markers.begin(), markers.end(), [](std::uint8_t code) { return code != 0; });
    read.marker = found == markers.end() ? 0 : *found;
    hold_.setMapping(read);
}

bool XKeyOrder::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & ~kSentBit;
    if (type == XCB_MAPPING_NOTIFY) {
        readKeyboardMapping(); // what the keys mean, nothing more: a marker on its way still counts
        return false;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    const bool held = hold_.key(fromX(event));
    run();
    return held;
}

// The marker, passed on by the input method (or sent straight on where the box takes none),
// ends its journey here; the window never sees it. Its time is no mark of it (fcitx5 passes
// keys on without their times); its state is.
bool XKeyOrder::markerBack(const QKeyEvent& key)
{
    if (key.nativeScanCode() == 0 || !isMarkerState(key.nativeModifiers()))
        return false;
    qCDebug(lcKeys) << "marker" << markerNumber(key.nativeModifiers()) << "back";
    hold_.markerBack(markerNumber(key.nativeModifiers()));
    run();
    return true;
}

// A button waits at the window behind the keys held, and what follows it waits behind it.
bool XKeyOrder::pointerEvent(QObject* watched, const QMouseEvent& event)
{
    if (delivering_ || !watched->isWindowType() || !hold_.pointer())
        return false;
    pointers_.push_back({qobject_cast<QWindow*>(watched), std::unique_ptr<QMouseEvent>(event.clone())});
    qCDebug(lcKeys) << "a button waits behind" << hold_.heldCount() - 1 << "held events";
    return true;
}

void XKeyOrder::deliverPointer()
{
    if (!pointers_.empty()) {
        KeptPointer kept = std::move(pointers_.front());
        pointers_.pop_front();
        if (kept.window) {
            delivering_ = true;
            QCoreApplication::sendEvent(kept.window, kept.event.get());
            delivering_ = false;
        }
    }
    hold_.pointerDelivered();
    run();
}

bool XKeyOrder::eventFilter(QObject* watched, QEvent* e)
{
    switch (e->type()) {
    case QEvent::KeyRelease:
        return markerBack(*static_cast<const QKeyEvent*>(e));
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return pointerEvent(watched, *static_cast<const QMouseEvent*>(e));
    case QEvent::Hide:
        // The window closed: what it held was typed for a window that is gone.
        if (watched == window_ && !e->spontaneous()) {
            hold_.clear();
            pointers_.clear();
            run();
        }
        return false;
    default:
        return false;
    }
}

// Does what the hold asks, in order; ticks while it waits.
void XKeyOrder::run()
{
    for (const Command& command : hold_.takeCommands()) {
        switch (command.what) {
        case Command::What::SendMarker:
            sendMarker(command.key, command.marker);
            break;
        case Command::What::HandBack:
            handBack(command.key);
            break;
        case Command::What::DeliverPointer:
            // From the event loop: the hold may be asked from inside another event's delivery.
            QMetaObject::invokeMethod(this, &XKeyOrder::deliverPointer, Qt::QueuedConnection);
            break;
        case Command::What::BoundReached:
            qCWarning(lcKeys).nospace() << "the input method kept the marker " << command.marker << " for "
                                        << KeyHold::kBoundMs << " ms of the window's free time: the keys held go on, the next focus key holds again";
            break;
        }
    }
    if (hold_.waiting() && !bound_.isActive()) {
        sinceTick_.start();
        bound_.start();
    } else if (!hold_.waiting()) {
        bound_.stop();
    }
}

void XKeyOrder::tick()
{
    const qint64 ms = sinceTick_.restart();
    if (ms <= 3 * kTickMs)
        hold_.tick(static_cast<int>(ms));
    run();
}

// The window's own X window where it has one; else the window the key was typed in.
std::uint32_t XKeyOrder::destination(const KeyEvent& key) const
{
    if (window_ && window_->windowHandle())
        return static_cast<std::uint32_t>(window_->winId());
    return asKey(key).event;
}

void XKeyOrder::sendMarker(const KeyEvent& after, std::uint8_t number)
{
    const xcb_key_press_event_t& key = asKey(after);
    xcb_key_release_event_t marker {};
    marker.response_type = XCB_KEY_RELEASE;
    marker.detail = hold_.mapping().marker;
    marker.time = key.time; // a real server time: Qt takes it as the time of the last event
    marker.root = key.root;
    marker.event = destination(after);
    marker.child = XCB_NONE;
    marker.root_x = key.root_x;
    marker.root_y = key.root_y;
    marker.event_x = key.event_x;
    marker.event_y = key.event_y;
    marker.state = markerState(number); // no modifier: with Shift, Pause would be Break
    marker.same_screen = key.same_screen;
    // No event mask: the server sends it to the client that made the window, this one.
    xcb_send_event(connection_, false, marker.event, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&marker));
    xcb_flush(connection_);
    qCDebug(lcKeys) << "marker" << number << "sent";
}

void XKeyOrder::handBack(const KeyEvent& key)
{
    std::array<std::uint8_t, 32> bytes = key.bytes;
    bytes[0] &= static_cast<std::uint8_t>(~kSentBit);
    const std::uint32_t window = destination(key);
    std::memcpy(bytes.data() + offsetof(xcb_key_press_event_t, event), &window, sizeof window);
    xcb_send_event(connection_, false, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(bytes.data()));
    xcb_flush(connection_);
}

} // namespace keyorder
