#pragma once

// The hold of keys behind a focus key, as a state machine of its own: no connection, no clock,
// no widget. The platform's adapter feeds it what the window receives and does what it asks.

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

namespace keyorder {

// A key event as the connection delivered it: what the hold reads of it, and its bytes, which
// the hold keeps and hands back untouched.
struct KeyEvent {
    enum class Type : std::uint8_t { Press, Release };
    Type type = Type::Press;
    std::uint8_t code = 0; // the key code
    std::uint16_t state = 0; // modifiers and buttons, as the server reports them
    bool sent = false; // sent by a client (ours: a key handed back, or a marker)
    std::array<std::uint8_t, 32> bytes{};
};

// The keyboard as the hold needs it: which key codes may move the focus (Enter, keypad Enter,
// Tab, Shift+Tab), and the code of the marker (0: the keyboard has none, and nothing is held).
struct KeyMapping {
    std::array<bool, 256> movesFocus{};
    std::uint8_t marker = 0;
};

// What the adapter is asked to do, in order.
struct Command {
    enum class What : std::uint8_t {
        SendMarker, // send the marker numbered `marker`, after the key `key` (a focus key)
        HandBack, // send `key` to the window again, as typed
        DeliverPointer, // deliver the oldest pointer event kept, then call pointerDelivered()
        BoundReached, // a hold ended by its bound (for the log): what it held goes on
    };
    What what = What::HandBack;
    KeyEvent key;
    std::uint8_t marker = 0;
};

// The marker is the release of the marker key, sent by this window to itself, that an input
// method passes on after its answer for the key before it. Its state carries the buttons 4 and 5
// together, which no typed key has (a wheel's buttons are pressed and released at once), and the
// hold's number in the buttons 2 and 3, so that a marker that comes back late, after its hold
// ended by the bound, is told from the marker of the hold that follows.
constexpr std::uint16_t kMarkerMark = 0x1800;
constexpr std::uint16_t kMarkerNumberMask = 0x0600;
constexpr int kMarkerNumberShift = 9;
constexpr std::uint16_t markerState(std::uint8_t number)
{
    return static_cast<std::uint16_t>(kMarkerMark | ((number << kMarkerNumberShift) & kMarkerNumberMask));
}
constexpr bool isMarkerState(std::uint32_t state) { return (state & kMarkerMark) == kMarkerMark; }
constexpr std::uint8_t markerNumber(std::uint32_t state)
{
    return static_cast<std::uint8_t>((state & kMarkerNumberMask) >> kMarkerNumberShift);
}

class KeyHold {
public:
    // How long a marker, or a key handed back, may take, counted in the window's free time
    // only (a lookup that holds the window does not count): past it the hold ends, what it held
    // goes on in order, and the next focus key holds again.
    static constexpr int kBoundMs = 3000;

    void setMapping(const KeyMapping& mapping) { mapping_ = mapping; }
    const KeyMapping& mapping() const { return mapping_; }

    // A key from the connection. True: it is held, the window does not see it now.
    bool key(const KeyEvent& key);
    // A button pressed or released on the window: it takes its place in line, and goes on
    // (DeliverPointer) once what came before it has; what comes after it waits until the adapter
    // has delivered it. So a click neither overtakes the keys typed before it nor is overtaken by
    // those typed after it (Qt hands keys to the input method as they come, and a click to the
    // window later).
    void pointer();
    void pointerDelivered();
    // The marker numbered `number` came back through the input method.
    void markerBack(std::uint8_t number);
    // The window was free for `ms` while the hold waited.
    void tick(int ms);
    // Nothing held nor awaited any more (the window is gone); the next focus key holds again.
    void clear();

    bool waiting() const { return waiting_ != Wait::Nothing; }
    bool idle() const { return waiting_ == Wait::Nothing && held_.empty(); }
    std::size_t heldCount() const { return held_.size(); }
    std::vector<Command> takeCommands();

private:
    enum class Wait : std::uint8_t { Nothing, Marker, HandedBack, Pointer };
    struct Held {
        bool isPointer = false;
        KeyEvent key;
    };

    bool isMarker(const KeyEvent& key) const;
    bool isHandedBack(const KeyEvent& key) const;
    void admit(const KeyEvent& key);
    void wait(Wait what);
    void goOn();

    KeyMapping mapping_;
    std::deque<Held> held_;
    Wait waiting_ = Wait::Nothing;
    KeyEvent inFlight_; // the key handed back, until the connection returns it
    std::uint8_t number_ = 0; // the number of the marker awaited
    int waitedMs_ = 0;
    std::vector<Command> commands_;
};

} // namespace keyorder
