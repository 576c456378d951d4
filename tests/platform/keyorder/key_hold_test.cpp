#include "platform/keyorder/key_hold.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using keyorder::Command;
using keyorder::KeyEvent;
using keyorder::KeyHold;

// The hold between a typist, an X server that returns what the window sends itself at once,
// and an input method that answers the markers in order when told to (or loses one).
// What reaches the window is written down: each key press by its name, "click" for a button,
// "!" where a hold ended by its bound, "|" at each checkpoint of the script.
class World {
public:
    // deferPointer: a button goes on at the script's "deliver", as Qt delivers a click later
    // than the X connection reads it; else at once.
    explicit World(bool deferPointer = false) : deferPointer_(deferPointer) { hold_.setMapping(mapping(36)); }

    static keyorder::KeyMapping mapping(std::uint8_t returnCode)
    {
        keyorder::KeyMapping m;
        m.movesFocus[returnCode] = m.movesFocus[104] = m.movesFocus[23] = true; // Return, KP_Enter, Tab
        m.marker = 127; // Pause
        return m;
    }

    void step(const std::string& token)
    {
        if (token == "|") {
            log_ += " |";
        } else if (token == "mark") {
            ASSERT_FALSE(imQueue_.empty()) << "no marker is on its way";
            const std::uint8_t number = imQueue_.front();
            imQueue_.pop_front();
            hold_.markerBack(number);
        } else if (token == "lose") {
            ASSERT_FALSE(imQueue_.empty());
            imQueue_.pop_front();
        } else if (token.rfind("tick", 0) == 0) {
            hold_.tick(std::stoi(token.substr(4)));
        } else if (token == "click") {
            hold_.pointer();
        } else if (token == "deliver") {
            ASSERT_GT(pointersDue_, 0) << "no button is due";
            --pointersDue_;
            log_ += " click";
            hold_.pointerDelivered();
        } else if (token == "map") {
            hold_.setMapping(mapping(200)); // Return moves to another key code
        } else {
            type(token);
        }
        pump();
    }

    std::string log() const { return log_.empty() ? log_ : log_.substr(1); }
    const KeyHold& hold() const { return hold_; }
    int pauseReleases() const { return pauseReleases_; }

private:
    struct Named {
        std::uint8_t code;
        std::uint16_t state;
    };
    static Named named(const std::string& name)
    {
        static const std::map<std::string, Named> keys = {
            {"Ret", {36, 0}},    {"NewRet", {200, 0}}, {"KPEnt", {104, 0}}, {"Tab", {23, 0}}, {"STab", {23, 1}},
            {"Pause", {127, 0}}, {"a", {38, 0}},       {"b", {56, 0}},      {"4", {13, 0}},   {"5", {14, 0}},
            {"6", {15, 0}},      {"8", {17, 0}},       {"9", {18, 0}},
        };
        return keys.at(name);
    }
    std::string nameOf(const KeyEvent& key) const
    {
        return std::string(reinterpret_cast<const char*>(key.bytes.data() + 8));
    }

    // A key typed: its press and its release, as the X server delivers them.
    void type(const std::string& name)
    {
        for (const auto type : {KeyEvent::Type::Press, KeyEvent::Type::Release}) {
            KeyEvent key;
            key.type = type;
            key.code = named(name).code;
            key.state = named(name).state;
            name.copy(reinterpret_cast<char*>(key.bytes.data() + 8), 16); // the name rides in the bytes
            deliver(key);
        }
    }

    void deliver(const KeyEvent& key)
    {
        if (hold_.key(key))
            return;
        if (key.type == KeyEvent::Type::Press)
            log_ += " " + nameOf(key);
        else if (key.code == 127 && !keyorder::isMarkerState(key.state))
            ++pauseReleases_;
        pump();
    }

    void pump()
    {
        for (std::vector<Command> commands = hold_.takeCommands(); !commands.empty(); commands = hold_.takeCommands()) {
            for (const Command& command : commands)
                run(command);
        }
    }

    void run(const Command& command)
    {
        switch (command.what) {
        case Command::What::SendMarker: {
            KeyEvent marker;
            marker.type = KeyEvent::Type::Release;
            marker.code = 127;
            marker.state = keyorder::markerState(command.marker);
            marker.sent = true;
            EXPECT_FALSE(hold_.key(marker)) << "the marker must reach the input method";
            imQueue_.push_back(command.marker);
            break;
        }
        case Command::What::HandBack: {
            KeyEvent back = command.key;
            back.sent = true;
            deliver(back);
            break;
        }
        case Command::What::DeliverPointer:
            if (deferPointer_) {
                ++pointersDue_;
                break;
            }
            log_ += " click";
            hold_.pointerDelivered();
            break;
        case Command::What::BoundReached:
            log_ += " !";
            break;
        }
    }

    bool deferPointer_ = false;
    int pointersDue_ = 0;
    KeyHold hold_;
    std::deque<std::uint8_t> imQueue_;
    std::string log_;
    int pauseReleases_ = 0;
};

struct Case {
    const char* name;
    const char* script;
    const char* reached; // what reached the window, in order
};

class KeyHoldScript : public testing::TestWithParam<Case> {};

TEST_P(KeyHoldScript, KeysReachTheWindowInTheOrderTypedOnceTheFocusKeyIsAnswered)
{
    World world(std::string(GetParam().script).find("deliver") != std::string::npos);
    std::istringstream tokens(GetParam().script);
    for (std::string token; tokens >> token;)
        world.step(token);
    EXPECT_EQ(world.log(), GetParam().reached) << GetParam().script;
    EXPECT_TRUE(world.hold().idle()) << "something is still held or awaited";
}

const Case kCases[] = {
    {"KeysWithoutAFocusKeyGoOnAtOnce", "a b 4", "a b 4"},
    {"EnterThenKeys", "Ret a b | mark", "Ret | a b"},
    {"TabThenKeys", "Tab a | mark", "Tab | a"},
    {"ShiftTabThenKeys", "STab a b | mark", "STab | a b"},
    {"KeypadEnterThenKeys", "KPEnt 4 | mark", "KPEnt | 4"},
    {"AFocusKeyHeldHoldsAgainWhenHandedBack", "Ret Tab a | mark | mark", "Ret | Tab | a"},
    {"PauseDuringAHoldIsTheClerksKey", "Ret Pause 4 5 | mark", "Ret | Pause 4 5"},
    {"PausePauseDuringAHold", "Ret Pause Pause 4 5 | mark", "Ret | Pause Pause 4 5"},
    {"PauseOutsideAHoldGoesOn", "Pause a", "Pause a"},
    {"OrderStillHeldAfterPause", "Ret Pause 4 5 | mark | Ret 6 | mark", "Ret | Pause 4 5 | Ret | 6"},
    {"ALostMarkerEndsItsHoldAndTheNextHolds", "Ret a | lose tick3000 | Ret b | mark", "Ret | ! a | Ret | b"},
    {"AStallEndsTheHoldAndItsLateMarkerEndsNoOther", "Ret a | tick3000 | Ret b | mark | mark", "Ret | ! a | Ret | | b"},
    {"EachHoldHasItsOwnBound", "Ret a | tick2000 | mark Ret b | tick2000 | mark", "Ret | | a Ret | | b"},
    {"JustShortOfTheBoundTheHoldWaits", "Ret a | tick1000 tick1000 tick999 | mark", "Ret | | a"},
    {"AMappingChangeKeepsTheHoldAwaited", "Ret a | map | mark | NewRet b | mark", "Ret | | a | NewRet | b"},
    {"AClickWaitsBehindHeldKeys", "Ret Ret click 8 9 | mark | mark", "Ret | Ret | click 8 9"},
    {"AClickWaitsForTheFocusKeysAnswer", "Ret click | mark", "Ret | click"},
    {"AClickWithoutAHoldGoesOn", "a click b", "a click b"},
    {"AClickAfterABoundGoesOn", "Ret click a | tick3000", "Ret | ! click a"},
    {"KeysAfterAClickWaitUntilItIsDelivered", "click a b | deliver", "| click a b"},
    {"KeysAfterAHeldClickWaitUntilItIsDelivered", "Ret click a | mark | deliver", "Ret | | click a"},
};

INSTANTIATE_TEST_SUITE_P(Hold, KeyHoldScript, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// A Pause typed in a hold goes on whole, press and release, each once.
TEST(KeyHold, APauseTypedInAHoldReachesTheWindowPressAndRelease)
{
    World world;
    for (const char* token : {"Ret", "Pause", "Pause", "4", "mark"})
        world.step(token);
    EXPECT_EQ(world.pauseReleases(), 2);
}

// A marker whose hold has ended changes nothing, nor does a marker of no hold.
TEST(KeyHold, AMarkerOfNoHoldIsIgnored)
{
    KeyHold hold;
    hold.setMapping(World::mapping(36));
    hold.markerBack(1);
    EXPECT_TRUE(hold.idle());
    EXPECT_TRUE(hold.takeCommands().empty());
}

// The marker's state is no typed key's: a wheel's buttons 4 and 5 are never down together, and
// the number survives the trip.
TEST(KeyHold, TheMarkersStateCarriesItsNumber)
{
    for (std::uint8_t number = 0; number < 4; ++number) {
        EXPECT_TRUE(keyorder::isMarkerState(keyorder::markerState(number)));
        EXPECT_EQ(keyorder::markerNumber(keyorder::markerState(number)), number);
    }
    for (std::uint32_t typed : {0x0u, 0x1u, 0x4u, 0x8u, 0x10u, 0x100u, 0x800u, 0x1000u, 0x2000u})
        EXPECT_FALSE(keyorder::isMarkerState(typed)) << typed;
}

// Without a key to mark with, nothing is held.
TEST(KeyHold, NothingIsHeldWithoutAMarkerKey)
{
    KeyHold hold;
    keyorder::KeyMapping noMarker = World::mapping(36);
    noMarker.marker = 0;
    hold.setMapping(noMarker);
    KeyEvent enter;
    enter.code = 36;
    EXPECT_FALSE(hold.key(enter));
    EXPECT_TRUE(hold.idle());
}

} // namespace
