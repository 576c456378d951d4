#pragma once

// Keys in the order typed, each in the box that has the focus once the keys before it have
// taken effect, whatever the input method and however long a lookup holds the window.

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <deque>

struct xcb_connection_t;

namespace vcl {

// An input method answers the keys it is given over its bus, later, in order: the text it
// composes and commits goes to whichever box has the focus when its answer comes, and a key it
// does not use comes back to the window. So a key typed right after Enter or Tab was already
// given to the input method for the box being left before that Enter had moved the focus.
//
// On X this holds every key that follows a key that may move the focus (Enter, Tab,
// Shift+Tab) at the X connection, before Qt or the input method sees it, until everything that
// key set off has happened. To know when, a marker follows the key through the same way: the
// release of a key no input method uses (Pause), sent to the window by the X server. The input
// method passes it on like every key it does not use, after its answer for the key before it;
// when it comes back to the window, the focus is where the key left it. Then the keys held are
// handed back one at a time through the X server, each taking the way a typed key takes.
//
// Elsewhere (Wayland, offscreen) it does nothing: keys there reach the window in order.
class KeyOrder : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Keys handed back, and the marker, are sent to the window, which outlives every list and
    // message box that a key may have been typed into.
    explicit KeyOrder(QWidget* window);
    ~KeyOrder() override;
    KeyOrder(const KeyOrder&) = delete;
    KeyOrder& operator=(const KeyOrder&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    using KeyEvent = std::array<std::uint8_t, 32>; // an X key event, as the server sent it

    enum class Wait { Nothing, Marker, HandedBack };

    bool keyEvent(const KeyEvent& key);
    void admit(const KeyEvent& key);
    void sendMarker(const KeyEvent& after);
    void startWaiting(Wait what);
    void answered();
    void handBackNext();
    KeyEvent handBack(KeyEvent key);
    bool isHandedBack(const KeyEvent& key) const;
    void readKeyboardMapping();
    void waitTick();
    void giveUp();
    std::uint32_t destination(const KeyEvent& key) const;

    QPointer<QWidget> window_;
    xcb_connection_t* connection_ = nullptr;
    std::uint8_t marker_ = 0;                // the marker's key code; 0 while none is known
    std::uint32_t markerSymbol_ = 0;
    std::array<bool, 256> movesFocus_ {};    // key codes of Enter, keypad Enter, Tab
    std::deque<KeyEvent> held_;
    Wait waiting_ = Wait::Nothing;
    KeyEvent inFlight_ {};       // the key handed back, as sent
    QTimer bound_;
    QElapsedTimer sinceTick_;
    int quietMs_ = 0;
};

} // namespace vcl
