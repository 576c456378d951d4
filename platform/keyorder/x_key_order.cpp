// The X side of the hold: what the X connection delivers goes through the hold, and what the
// hold asks for goes out through the X server.
#include "platform/keyorder/x_key_order.h"

#include "platform/keyorder/logging.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>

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

// A button of the pointer pressed or released, as the X connection delivers it: a core event, or
// the X Input extension's (which Qt asks for where the server has it); the wheel's buttons (4 to 7)
// make no mouse button event in Qt.
struct Button {
    std::uint32_t time = 0;
    bool press = false;
};
constexpr std::uint8_t kGenericEvent = 35;
constexpr std::uint16_t kInputButtonPress = 4, kInputButtonRelease = 5;
// Where libxcb puts the fields of an input device event (xcb_input_button_press_event_t).
constexpr std::size_t kInputDevice = 10, kInputSource = 56, kInputFlags = 60;
constexpr std::uint32_t kInputPointerEmulated = 1u << 16;

template <typename T> T read(const void* event, std::size_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const char*>(event) + offset, sizeof value);
    return value;
}

std::optional<Button> buttonOf(const xcb_generic_event_t* event, std::uint8_t inputExtension)
{
    const std::uint8_t type = event->response_type & ~kSentBit;
    std::uint32_t button = 0;
    Button seen;
    if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) {
        const auto* core = reinterpret_cast<const xcb_button_press_event_t*>(event);
        button = core->detail;
        seen = {core->time, type == XCB_BUTTON_PRESS};
    } else if (type == kGenericEvent && inputExtension && read<std::uint8_t>(event, 1) == inputExtension) {
        const auto kind = read<std::uint16_t>(event, 8);
        if (kind != kInputButtonPress && kind != kInputButtonRelease)
            return std::nullopt;
        // Qt makes a mouse event of a master device's event (a slave's device and source are
        // the same), unless it stands for a touch.
        if (read<std::uint16_t>(event, kInputDevice) == read<std::uint16_t>(event, kInputSource)
            || (read<std::uint32_t>(event, kInputFlags) & kInputPointerEmulated) != 0)
            return std::nullopt;
        button = read<std::uint32_t>(event, 16);
        seen = {read<std::uint32_t>(event, 12), kind == kInputButtonPress};
    } else {
        return std::nullopt;
    }
    if (button >= 4 && button <= 7)
        return std::nullopt;
    return seen;
}

// Qt gives the focus a click gives only on a press the window system delivered; a press sent
// again is none, so the focus goes here as Qt would give it: to the widget under the press, or
// the nearest one above it, that takes the focus by click.
void giveClickFocus(QWindow& window, const QMouseEvent& press)
{
    const QWidgetList tops = QApplication::topLevelWidgets();
    const auto top = std::find_if(tops.begin(), tops.end(), [&](QWidget* w) { return w->windowHandle() == &window; });
    if (top == tops.end())
        return;
    QWidget* widget = (*top)->childAt(press.position().toPoint());
    for (widget = widget ? widget : *top; widget; widget = widget->parentWidget()) {
        if (widget->isEnabled() && (widget->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
            widget->setFocus(Qt::MouseFocusReason);
            return;
        }
        if (widget->isWindow())
            return;
    }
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
    clock_.start();
    static constexpr char kInput[] = "XInputExtension";
    const std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> input(
        xcb_query_extension_reply(connection_, xcb_query_extension(connection_, sizeof kInput - 1, kInput), nullptr),
        &std::free);
    if (input && input->present)
        inputExtension_ = input->major_opcode;
    bound_.setInterval(kTickMs);
    connect(&bound_, &QTimer::timeout, this, &XKeyOrder::tick);
    pointerLate_.setSingleShot(true);
    pointerLate_.setInterval(KeyHold::kBoundMs);
    connect(&pointerLate_, &QTimer::timeout, this, &XKeyOrder::pointerLate);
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
        xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, static_cast<std::uint8_t>(count)),
            nullptr),
        &std::free);
    if (!mapping)
        return;
    const int perCode = mapping->keysyms_per_keycode;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    if (perCode <= 0 || xcb_get_keyboard_mapping_keysyms_length(mapping.get()) < count * perCode)
        return;
    KeyMapping read;
    std::array<std::uint8_t, std::size(kMarkerSymbols)> markers{};
    for (int i = 0; i < count; ++i) {
        const xcb_keysym_t* row = symbols + std::ptrdiff_t(i) * perCode;
        const xcb_keysym_t* end = row + perCode;
        const auto code = static_cast<std::uint8_t>(first + i);
        read.movesFocus[code] = std::any_of(
            row, end, [](xcb_keysym_t s) { return s == kReturn || s == kKeypadEnter || s == kTab || s == kLeftTab; });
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
    if (const std::optional<Button> button = buttonOf(event, inputExtension_)) {
        buttonArrived(button->time, button->press);
        return false; // Qt makes a mouse event of it, which waits at the window if it is held
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    const bool held = hold_.key(fromX(event));
    if (held)
        heldAt_.push_back(clock_.elapsed());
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
    qCDebug(lcKeys).nospace() << "marker " << markerNumber(key.nativeModifiers()) << " back after "
                              << clock_.elapsed() - markerSentAt_ << " ms";
    hold_.markerBack(markerNumber(key.nativeModifiers()));
    run();
    return true;
}

// A button takes its place in the hold when the X connection delivers it, among the keys; the
// mouse event Qt makes of it waits at the window until the hold comes to it, and the keys after
// it wait until Qt has delivered it (Qt gives a key to the input method at once, a button to the
// window later).
void XKeyOrder::buttonArrived(std::uint32_t time, bool press)
{
    if (!hold_.idle())
        qCDebug(lcKeys) << "a button waits behind" << hold_.heldCount() << "held events";
    pointers_.push_back({time, press, false, nullptr, {}});
    heldAt_.push_back(clock_.elapsed());
    hold_.pointer();
    run();
}

bool XKeyOrder::pointerEvent(QObject* watched, const QMouseEvent& event)
{
    if (delivering_ || !watched->isWindowType())
        return false;
    const bool press = event.type() != QEvent::MouseButtonRelease;
    const auto kept = std::find_if(pointers_.begin(), pointers_.end(), [&](const KeptPointer& p) {
        return p.time == static_cast<std::uint32_t>(event.timestamp()) && p.press == press
            && (p.events.empty() ? event.type() != QEvent::MouseButtonDblClick
                                 : event.type() == QEvent::MouseButtonDblClick);
    });
    if (kept == pointers_.end())
        return false; // not held
    if (kept->due) {
        // The hold came to it first: it goes on now, and what follows it once it has.
        pointers_.erase(kept);
        pointerLate_.stop();
        QMetaObject::invokeMethod(this, &XKeyOrder::pointerDone, Qt::QueuedConnection);
        return false;
    }
    kept->window = qobject_cast<QWindow*>(watched);
    kept->events.emplace_back(event.clone());
    return true;
}

// The hold has come to the oldest button: it goes on as soon as Qt has made its mouse event.
void XKeyOrder::comeToPointer()
{
    if (!pointers_.empty() && pointers_.front().events.empty()) {
        pointers_.front().due = true;
        pointerLate_.start();
        return;
    }
    // From the event loop: the hold may be asked from inside another event's delivery.
    QMetaObject::invokeMethod(this, &XKeyOrder::deliverPointer, Qt::QueuedConnection);
}

void XKeyOrder::deliverPointer()
{
    if (pointers_.empty()) {
        pointerDone();
        return;
    }
    KeptPointer kept = std::move(pointers_.front());
    pointers_.pop_front();
    if (kept.window) {
        if (kept.press)
            giveClickFocus(*kept.window, *kept.events.front());
        delivering_ = true;
        for (const auto& event : kept.events)
            QCoreApplication::sendEvent(kept.window, event.get());
        delivering_ = false;
    }
    pointerDone();
}

// The button the hold came to has gone on: what follows it goes on.
void XKeyOrder::pointerDone()
{
    hold_.pointerDelivered();
    run();
}

// Qt made no mouse event of the button the hold came to: it holds nothing any longer.
void XKeyOrder::pointerLate()
{
    if (!pointers_.empty() && pointers_.front().due)
        pointers_.pop_front();
    pointerDone();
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
            pointerLate_.stop();
            heldAt_.clear();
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
        if ((command.what == Command::What::HandBack || command.what == Command::What::DeliverPointer)
            && !heldAt_.empty()) {
            qCDebug(lcKeys).nospace() << (command.what == Command::What::HandBack ? "a key" : "a button") << " held "
                                      << clock_.elapsed() - heldAt_.front() << " ms goes on";
            heldAt_.pop_front();
        }
        switch (command.what) {
        case Command::What::SendMarker:
            sendMarker(command.key, command.marker);
            break;
        case Command::What::HandBack:
            handBack(command.key);
            break;
        case Command::What::DeliverPointer:
            comeToPointer();
            break;
        case Command::What::BoundReached:
            qCWarning(lcKeys).nospace()
                << "the input method kept the marker " << command.marker << " for " << KeyHold::kBoundMs
                << " ms of the window's free time: the keys held go on, the next focus key holds again";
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
    if (ms <= qint64(3) * kTickMs)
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
    xcb_key_release_event_t marker{};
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
    markerSentAt_ = clock_.elapsed();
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
