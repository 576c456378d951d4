#pragma once
// Qt's compose input method, the one Qt uses on X when no other is named, reads the locale's
// Compose file into its table at the first key press it filters while a box that takes an input
// method has the focus: most of what the clerk's first key costs. The window hands it that
// first key ahead, once, while idle: it sends itself, through the X server, the press and
// release of a key code the keyboard has no symbol for. Qt's X plugin takes a sent key as it
// takes a typed one, through the input method, which builds its table; a key without a symbol
// starts, ends and cancels no compose sequence. It comes out of the input method as key 0
// without text, and goes no further: neither the widgets nor a screen reader (which would stop
// speaking at a key press) are given it.
//
// Nothing is sent elsewhere than on X (Wayland, offscreen: the first key builds the table
// there), to another input method (IBus and Fcitx pass keys on to their daemons), once the
// clerk has pressed a key (a key without a symbol would cancel a dead key's sequence), or after
// stop(). A clerk's key that reaches the X connection before the sent one comes back makes the
// sent one go no further than this filter.
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QMetaObject>
#include <QObject>

#include <cstdint>

class QWidget;
struct xcb_connection_t;
struct xcb_key_press_event_t;
struct xcb_property_notify_event_t;

namespace ui {

class ComposeTableWarmup : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit ComposeTableWarmup(QWidget& window);
    ~ComposeTableWarmup() override;
    ComposeTableWarmup(const ComposeTableWarmup&) = delete;
    ComposeTableWarmup& operator=(const ComposeTableWarmup&) = delete;

    // Sends the key as soon as a box that takes an input method has the focus.
    void start();
    // Nothing is sent after it.
    void stop();

    bool waiting() const { return step_ == Step::Focus || step_ == Step::Time || step_ == Step::Key; }
    bool keySent() const { return sent_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    enum class Step { Idle, Focus, Time, Key, Done };

    void askForTime();
    void send(std::uint32_t time);
    bool keyEvent(const xcb_key_press_event_t& key);
    void timeCame(const xcb_property_notify_event_t& change);
    void finish();
    void stopHolding();

    QWidget& window_;
    Step step_ = Step::Idle;
    bool sent_ = false;
    bool clerkPressed_ = false; // a key press of the clerk's came before the sent one
    bool holding_ = false; // the sent key's Qt events are kept from the window
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t xWindow_ = 0;
    std::uint32_t root_ = 0;
    std::uint32_t timeAtom_ = 0; // the property whose change tells the X server's time
    std::uint8_t code_ = 0;
    QMetaObject::Connection focusWatch_;
};

} // namespace ui
