#include "ui/compose_table_warmup.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QVariant>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace ui {

namespace {

constexpr std::uint8_t kSentBit = 0x80; // set by the X server on an event a client sent
constexpr char kTimeProperty[] = "PROJECT1_SERVER_TIME";

template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> Owned<Reply> own(Reply* reply) { return Owned<Reply>(reply, &std::free); }

// The compose input method is Qt's choice on X unless the environment names another; a list
// naming anything else may put another first.
bool composeInputMethod()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    for (const char* variable : {"QT_IM_MODULES", "QT_IM_MODULE"}) {
        const QByteArray named = qgetenv(variable).trimmed();
        if (!named.isEmpty() && named != "compose")
            return false;
    }
    return true;
}

// What the compose input method asks before it filters a key.
bool focusTakesInputMethod()
{
    return QGuiApplication::focusObject() && QInputMethod::queryFocusObject(Qt::ImEnabled, {}).toBool();
}

// A key code without a symbol at any level; 0 when every code has one.
std::uint8_t codeWithoutSymbol(const xcb_get_keyboard_mapping_reply_t* mapping, int first, int count)
{
    const int perCode = mapping ? mapping->keysyms_per_keycode : 0;
    if (perCode <= 0 || xcb_get_keyboard_mapping_keysyms_length(mapping) < count * perCode)
        return 0;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping);
    for (int i = 0; i < count; ++i) {
        const xcb_keysym_t* row = symbols + static_cast<std::ptrdiff_t>(i) * perCode;
        if (std::all_of(row, row + perCode, [](xcb_keysym_t symbol) { return symbol == 0; }))
            return static_cast<std::uint8_t>(first + i);
    }
    return 0;
}

} // namespace

ComposeTableWarmup::ComposeTableWarmup(QWidget& window) : window_(window) {}

ComposeTableWarmup::~ComposeTableWarmup() { stop(); }

void ComposeTableWarmup::start()
{
    if (step_ != Step::Idle)
        return;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!composeInputMethod() || !x11 || !x11->connection()) {
        step_ = Step::Done;
        return;
    }
    connection_ = x11->connection();
    step_ = Step::Focus;
    // Every key press is watched from now on: once the clerk has typed, nothing is sent.
    QCoreApplication::instance()->installNativeEventFilter(this);
    if (focusTakesInputMethod()) {
        askForTime();
        return;
    }
    focusWatch_ = QObject::connect(qGuiApp, &QGuiApplication::focusObjectChanged, [this] {
        if (step_ == Step::Focus && focusTakesInputMethod())
            askForTime();
    });
}

void ComposeTableWarmup::stop()
{
    finish();
    stopHolding();
}

void ComposeTableWarmup::finish()
{
    if (step_ == Step::Done)
        return;
    const bool filtering = step_ != Step::Idle;
    step_ = Step::Done;
    QObject::disconnect(focusWatch_);
    if (filtering && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

// The key is sent with a time of the X server's, as a typed key has: Qt makes it the window's
// user time, which window managers weigh when another window asks for the focus. A property
// changed on the window tells that time.
void ComposeTableWarmup::askForTime()
{
    QObject::disconnect(focusWatch_);
    xWindow_ = static_cast<std::uint32_t>(window_.winId());
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const auto mappingCookie =
        xcb_get_keyboard_mapping(connection_, setup->min_keycode, static_cast<std::uint8_t>(count));
    const auto geometryCookie = xcb_get_geometry(connection_, xWindow_);
    const auto atomCookie = xcb_intern_atom(connection_, false, sizeof kTimeProperty - 1, kTimeProperty);
    const auto mapping = own(xcb_get_keyboard_mapping_reply(connection_, mappingCookie, nullptr));
    const auto geometry = own(xcb_get_geometry_reply(connection_, geometryCookie, nullptr));
    const auto atom = own(xcb_intern_atom_reply(connection_, atomCookie, nullptr));
    code_ = codeWithoutSymbol(mapping.get(), setup->min_keycode, count);
    if (!code_ || !geometry || !atom) {
        finish(); // the first key builds the table
        return;
    }
    root_ = geometry->root;
    timeAtom_ = atom->atom;
    step_ = Step::Time;
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, xWindow_, timeAtom_, XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(connection_);
}

bool ComposeTableWarmup::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & ~kSentBit) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
        return keyEvent(*reinterpret_cast<const xcb_key_press_event_t*>(event));
    case XCB_PROPERTY_NOTIFY:
        timeCame(*reinterpret_cast<const xcb_property_notify_event_t*>(event));
        return false;
    default:
        return false;
    }
}

void ComposeTableWarmup::timeCame(const xcb_property_notify_event_t& change)
{
    if (step_ != Step::Time || change.window != xWindow_ || change.atom != timeAtom_)
        return;
    xcb_delete_property(connection_, xWindow_, timeAtom_);
    send(change.time);
}

void ComposeTableWarmup::send(std::uint32_t time)
{
    xcb_key_press_event_t key{};
    key.response_type = XCB_KEY_PRESS;
    key.detail = code_;
    key.time = time;
    key.root = root_;
    key.event = xWindow_;
    key.child = XCB_NONE;
    key.same_screen = 1;
    // No event mask: the server sends it to the client that made the window, this one.
    xcb_send_event(connection_, false, xWindow_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&key));
    key.response_type = XCB_KEY_RELEASE;
    xcb_send_event(connection_, false, xWindow_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&key));
    xcb_flush(connection_);
    sent_ = true;
    step_ = Step::Key;
    // Installed last, this filter comes before the screen reader's bridge.
    QCoreApplication::instance()->installEventFilter(this);
    holding_ = true;
}

void ComposeTableWarmup::stopHolding()
{
    if (holding_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    holding_ = false;
}

// The sent key as Qt makes it, once the input method has had it.
bool ComposeTableWarmup::eventFilter(QObject*, QEvent* e)
{
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(e);
    if (key->key() != 0 || key->nativeScanCode() != code_ || key->nativeVirtualKey() != 0)
        return false;
    if (e->type() == QEvent::KeyRelease)
        stopHolding();
    return true;
}

// True when the key goes no further.
bool ComposeTableWarmup::keyEvent(const xcb_key_press_event_t& key)
{
    const bool sent = (key.response_type & kSentBit) != 0;
    const bool press = (key.response_type & ~kSentBit) == XCB_KEY_PRESS;
    if (step_ != Step::Key || !sent || key.detail != code_ || key.event != xWindow_) {
        if (press) {
            clerkPressed_ = true;
            if (step_ != Step::Key)
                finish();
        }
        return false;
    }
    // A key of the clerk's came first: the sent one might end a compose sequence it began.
    const bool drop = clerkPressed_;
    if (!press) {
        finish();
        if (drop)
            stopHolding();
    }
    return drop;
}

} // namespace ui
