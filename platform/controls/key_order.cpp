// Keys held behind a focus move until the input method has answered for the keys before it,
// then handed back through the X server in the order typed.
#include "platform/controls/key_order.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vcl {

namespace {

// The key symbols after which the focus may be elsewhere.
constexpr xcb_keysym_t kReturn = 0xff0d;
constexpr xcb_keysym_t kKeypadEnter = 0xff8d;
constexpr xcb_keysym_t kTab = 0xff09;
constexpr xcb_keysym_t kLeftTab = 0xfe20; // Shift+Tab

constexpr xcb_keysym_t kMarkerSymbols[] = {0xff13, 0xff14}; // Pause, Scroll_Lock

constexpr std::uint8_t kSentBit = 0x80; // set by the X server on an event another client sent

// How long the marker (or a key handed back) may take, counted only while the window's thread
// is free to receive it (a lookup holding the thread does not count): past that the input
// method is taken to keep the marker, and keys go on unheld for the rest of the session rather
// than wait again.
constexpr int kTickMs = 50;
constexpr int kGiveUpAfterFreeMs = 3000;

std::uint8_t typeOf(const std::array<std::uint8_t, 32>& key) { return key[0] & ~kSentBit; }
bool wasSent(const std::array<std::uint8_t, 32>& key) { return (key[0] & kSentBit) != 0; }

const xcb_key_press_event_t& asKey(const std::array<std::uint8_t, 32>& key)
{
    return *reinterpret_cast<const xcb_key_press_event_t*>(key.data());
}

} // namespace

KeyOrder::KeyOrder(QWidget* window) : window_(window)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    connection_ = x11->connection();
    readKeyboardMapping();
    if (!marker_)
        return; // every key code has a symbol: nothing can serve as the marker
    bound_.setInterval(kTickMs);
    connect(&bound_, &QTimer::timeout, this, &KeyOrder::waitTick);
    QCoreApplication::instance()->installNativeEventFilter(this);
    QCoreApplication::instance()->installEventFilter(this);
}

KeyOrder::~KeyOrder()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeNativeEventFilter(this);
        app->removeEventFilter(this);
    }
}

// The key codes of the focus keys, and the marker's: Pause, or else Scroll Lock, keys no input
// method takes for its own, whose release it passes on. A key code without a symbol would not
// do: ibus answers such a key with an error, and Qt then drops it.
void KeyOrder::readKeyboardMapping()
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
    movesFocus_.fill(false);
    std::array<std::uint8_t, std::size(kMarkerSymbols)> markers {};
    for (int i = 0; i < count; ++i) {
        const xcb_keysym_t* row = symbols + static_cast<std::ptrdiff_t>(i) * perCode;
        const xcb_keysym_t* end = row + perCode;
        const auto code = static_cast<std::uint8_t>(first + i);
        movesFocus_[code] = std::any_of(row, end, [](xcb_keysym_t s) { return s == kReturn || s == kKeypadEnter || s == kTab || s == kLeftTab; });
        for (std::size_t m = 0; m < std::size(kMarkerSymbols); ++m) {
            if (row[0] == kMarkerSymbols[m] && !markers[m])
                markers[m] = code;
        }
    }
    const auto found = std::find_if(markers.begin(), markers.end(), [](std::uint8_t code) { return code != 0; });
    marker_ = found == markers.end() ? 0 : *found;
    markerSymbol_ = found == markers.end() ? 0 : kMarkerSymbols[found - markers.begin()];
}

bool KeyOrder::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!connection_ || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & ~kSentBit;
    if (type == XCB_MAPPING_NOTIFY && waiting_ != Wait::Marker) {
        readKeyboardMapping();
        return false;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    KeyEvent key;
    std::memcpy(key.data(), event, key.size());
    return keyEvent(key);
}

// True when the key is held: Qt does not see it now.
bool KeyOrder::keyEvent(const KeyEvent& key)
{
    if (wasSent(key) && typeOf(key) == XCB_KEY_RELEASE && asKey(key).detail == marker_)
        return false; // the marker, on its way through the input method
    if (waiting_ == Wait::HandedBack && wasSent(key) && isHandedBack(key)) {
        waiting_ = Wait::Nothing;
        bound_.stop();
        admit(key);
        if (waiting_ == Wait::Nothing)
            handBackNext();
        return false;
    }
    if (waiting_ != Wait::Nothing || !held_.empty()) {
        held_.push_back(key);
        return true;
    }
    admit(key);
    return false;
}

// The key goes on to Qt; a focus key sends the marker after it.
void KeyOrder::admit(const KeyEvent& key)
{
    if (marker_ && typeOf(key) == XCB_KEY_PRESS && movesFocus_[asKey(key).detail])
        sendMarker(key);
}

// The window's own X window where it has one; else the window the key was typed in.
std::uint32_t KeyOrder::destination(const KeyEvent& key) const
{
    if (window_ && window_->windowHandle())
        return static_cast<std::uint32_t>(window_->winId());
    return asKey(key).event;
}

void KeyOrder::sendMarker(const KeyEvent& after)
{
    const xcb_key_press_event_t& key = asKey(after);
    xcb_key_release_event_t marker {};
    marker.response_type = XCB_KEY_RELEASE;
    marker.detail = marker_;
    marker.time = key.time; // a real server time: Qt takes it as the time of the last event
    marker.root = key.root;
    marker.event = destination(after);
    marker.child = XCB_NONE;
    marker.root_x = key.root_x;
    marker.root_y = key.root_y;
    marker.event_x = key.event_x;
    marker.event_y = key.event_y;
    marker.state = 0; // Pause as itself: with Shift held it would be Break
    marker.same_screen = key.same_screen;
    // No event mask: the server sends it to the client that made the window, this one.
    xcb_send_event(connection_, false, marker.event, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&marker));
    xcb_flush(connection_);
    startWaiting(Wait::Marker);
}

void KeyOrder::startWaiting(Wait what)
{
    waiting_ = what;
    quietMs_ = 0;
    sinceTick_.start();
    bound_.start();
}

// Everything the focus key set off has happened.
void KeyOrder::answered()
{
    waiting_ = Wait::Nothing;
    bound_.stop();
    handBackNext();
}

void KeyOrder::handBackNext()
{
    if (held_.empty())
        return;
    inFlight_ = handBack(held_.front());
    held_.pop_front();
    startWaiting(Wait::HandedBack);
}

KeyOrder::KeyEvent KeyOrder::handBack(KeyEvent key)
{
    key[0] = typeOf(key);
    const std::uint32_t window = destination(key);
    std::memcpy(key.data() + offsetof(xcb_key_press_event_t, event), &window, sizeof window);
    xcb_send_event(connection_, false, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(key.data()));
    xcb_flush(connection_);
    return key;
}

// The key handed back, as the server returns it: the same bytes but for the sent bit and the
// sequence number (bytes 2 and 3) and the padding.
bool KeyOrder::isHandedBack(const KeyEvent& key) const
{
    return typeOf(key) == typeOf(inFlight_) && key[1] == inFlight_[1]
        && std::equal(key.begin() + 4, key.begin() + 31, inFlight_.begin() + 4);
}

void KeyOrder::waitTick()
{
    const qint64 ms = sinceTick_.restart();
    if (ms <= 3 * qint64{kTickMs})
        quietMs_ += static_cast<int>(ms);
    if (quietMs_ >= kGiveUpAfterFreeMs)
        giveUp();
}

// The marker is not coming (or the X server lost a key handed back): what is held goes on, and
// nothing is held from now on.
void KeyOrder::giveUp()
{
    waiting_ = Wait::Nothing;
    bound_.stop();
    movesFocus_.fill(false);
    for (; !held_.empty(); held_.pop_front())
        handBack(held_.front());
}

// The marker, passed on by the input method (or sent straight on where the box takes none),
// ends its journey here; the window never sees it, nor a Pause key's release (the key does
// nothing in the window). Its time is no mark of it: fcitx5 passes keys on without their times.
bool KeyOrder::eventFilter(QObject*, QEvent* e)
{
    if (e->type() != QEvent::KeyRelease)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(e);
    if (!marker_ || key->nativeScanCode() != marker_ || key->nativeVirtualKey() != markerSymbol_)
        return false; // no marker while the keyboard has no Pause; the keys a commit types have no code
    if (waiting_ == Wait::Marker)
        answered();
    return true;
}

} // namespace vcl
