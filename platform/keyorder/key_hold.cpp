// Keys held behind a focus key until the marker sent after it comes back, then handed back one
// at a time in the order typed; a pointer event waits in the same line.
#include "platform/keyorder/key_hold.h"

namespace keyorder {

bool KeyHold::isMarker(const KeyEvent& key) const
{
    return key.sent && key.type == KeyEvent::Type::Release && isMarkerState(key.state);
}

// The key handed back, as the connection returns it (the server sets its sent flag and its
// sequence number; the rest is as sent).
bool KeyHold::isHandedBack(const KeyEvent& key) const
{
    return key.sent && key.type == inFlight_.type && key.code == inFlight_.code && key.state == inFlight_.state;
}

bool KeyHold::key(const KeyEvent& key)
{
    if (isMarker(key))
        return false; // a marker on its way through the input method, this hold's or a late one
    if (waiting_ == Wait::HandedBack && isHandedBack(key)) {
        waiting_ = Wait::Nothing;
        admit(key);
        goOn();
        return false;
    }
    if (!idle()) {
        held_.push_back({false, key});
        return true;
    }
    admit(key);
    return false;
}

void KeyHold::pointer()
{
    held_.push_back({true, {}});
    goOn();
}

void KeyHold::pointerDelivered()
{
    if (waiting_ != Wait::Pointer)
        return;
    waiting_ = Wait::Nothing;
    goOn();
}

void KeyHold::markerBack(std::uint8_t number)
{
    if (waiting_ != Wait::Marker || number != number_)
        return; // a marker whose hold has ended already
    waiting_ = Wait::Nothing;
    goOn();
}

void KeyHold::tick(int ms)
{
    if (waiting_ != Wait::Marker && waiting_ != Wait::HandedBack)
        return;
    waitedMs_ += ms;
    if (waitedMs_ < kBoundMs)
        return;
    if (waiting_ == Wait::Marker)
        commands_.push_back({Command::What::BoundReached, {}, number_});
    waiting_ = Wait::Nothing;
    goOn();
}

void KeyHold::clear()
{
    held_.clear();
    commands_.clear();
    waiting_ = Wait::Nothing;
}

std::vector<Command> KeyHold::takeCommands()
{
    std::vector<Command> taken;
    taken.swap(commands_);
    return taken;
}

// The key goes on to the window; after a focus key the marker follows it, and the hold begins.
void KeyHold::admit(const KeyEvent& key)
{
    if (key.type != KeyEvent::Type::Press || !mapping_.marker || !mapping_.movesFocus[key.code])
        return;
    number_ = static_cast<std::uint8_t>((number_ + 1) & (kMarkerNumberMask >> kMarkerNumberShift));
    commands_.push_back({Command::What::SendMarker, key, number_});
    wait(Wait::Marker);
}

void KeyHold::wait(Wait what)
{
    waiting_ = what;
    waitedMs_ = 0;
}

// What was held goes on, one at a time: each key once the connection has returned the one
// before it (and a focus key among them holds the rest again), each pointer event once the
// adapter has delivered it.
void KeyHold::goOn()
{
    if (waiting_ != Wait::Nothing || held_.empty())
        return;
    const Held next = held_.front();
    held_.pop_front();
    if (next.isPointer) {
        commands_.push_back({Command::What::DeliverPointer, {}, 0});
        wait(Wait::Pointer);
        return;
    }
    commands_.push_back({Command::What::HandBack, next.key, 0});
    inFlight_ = next.key;
    wait(Wait::HandedBack);
}

} // namespace keyorder
