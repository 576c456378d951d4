#pragma once

// The hold on X: keys taken at the X connection before Qt or the input method sees them,
// handed back and marked through the X server; pointer buttons kept at the window.

#include "platform/keyorder/key_hold.h"

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <deque>
#include <memory>
#include <vector>

struct xcb_connection_t;

namespace keyorder {

// An input method answers the keys it is given over its bus, later, in order: the text it
// composes and commits goes to whichever box has the focus when its answer comes, and a key it
// does not use comes back to the window. So a key typed right after Enter or Tab was already
// given to the input method for the box being left before that Enter had moved the focus.
//
// This holds every key (and every button of the pointer) that follows a key that may move the
// focus, until everything that key set off has happened. To know when, a marker follows the
// key through the same way: the release of a key no input method uses (Pause, or Scroll Lock),
// with a state no typed key has, sent to the window by the X server. The input method passes it
// on, after its answer for the key before it; when it comes back to the window, the focus is
// where the key left it. Then what is held is handed back one at a time through the X server,
// each key taking the way a typed key takes. A Pause the clerk types is the clerk's, passed on.
class XKeyOrder : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Null where Qt does not run on X, or where the keyboard has no key to mark with.
    static std::unique_ptr<XKeyOrder> create(QWidget& window);
    ~XKeyOrder() override;
    XKeyOrder(const XKeyOrder&) = delete;
    XKeyOrder& operator=(const XKeyOrder&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    XKeyOrder(QWidget& window, xcb_connection_t* connection);

    bool markerBack(const QKeyEvent& key);
    void buttonArrived(std::uint32_t time, bool press);
    bool pointerEvent(QObject* watched, const QMouseEvent& event);
    void comeToPointer();
    void deliverPointer();
    void pointerDone();
    void pointerLate();
    void readKeyboardMapping();
    void run();
    void sendMarker(const KeyEvent& after, std::uint8_t number);
    void handBack(const KeyEvent& key);
    void tick();
    std::uint32_t destination(const KeyEvent& key) const;

    // A button held at the X connection, matched to the mouse event Qt makes of it by its time
    // and kind; kept until the hold comes to it.
    struct KeptPointer {
        std::uint32_t time = 0;
        bool press = false;
        bool due = false; // the hold has come to it before Qt delivered it: it goes on then
        QPointer<QWindow> window;
        std::vector<std::unique_ptr<QMouseEvent>> events; // the press and its double click, or the release
    };

    QPointer<QWidget> window_;
    xcb_connection_t* connection_ = nullptr;
    KeyHold hold_;
    std::deque<KeptPointer> pointers_;
    QTimer pointerLate_; // a button Qt never turned into a mouse event holds no longer
    std::uint8_t inputExtension_ = 0; // the X Input extension's events carry its opcode
    bool delivering_ = false;
    QTimer bound_;
    QElapsedTimer sinceTick_;
    // For the debug lines: since the start, when the marker went out and when each event held
    // was held, in the hold's order.
    QElapsedTimer clock_;
    qint64 markerSentAt_ = 0;
    std::deque<qint64> heldAt_;
};

} // namespace keyorder
