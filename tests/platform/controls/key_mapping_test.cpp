/*
 * Checks which key presses vcl::typedCharacter turns into a character and which give none, on key
 * events built by hand, so no window or focus is needed. A table covers control, plain and editing
 * keys; a last event carries Chinese text without a key code.
 */
#include "platform/controls/typed_character.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

TEST(KeyMapping, KeysGiveTheCharactersABoxReceives)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        const char* text;
        int expected;
    }; // -1: no character
    // With Ctrl the event's text may be the control code, the plain letter or empty, yet the
    // result is the letter's place in the alphabet: C gives 3, X gives 24. Text alone is not
    // enough either: Delete, Tab and Alt+A carry some and give no character.
    const Case cases[] = {
        {Qt::Key_Return, {}, "\r", 13},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", 13},
        {Qt::Key_Backspace, {}, "\b", 8},
        {Qt::Key_Escape, {}, "\x1b", 27},
        {Qt::Key_V, Qt::ControlModifier, "\x16", 22},
        {Qt::Key_C, Qt::ControlModifier, "c", 3},
        {Qt::Key_X, Qt::ControlModifier, "", 24},
        {Qt::Key_Z, Qt::ControlModifier, "\x1a", 26},
        {Qt::Key_A, {}, "a", 'a'},
        {Qt::Key_5, {}, "5", '5'},
        {Qt::Key_Delete, {}, "\x7f", -1},
        {Qt::Key_Left, {}, "", -1},
        {Qt::Key_Home, {}, "", -1},
        {Qt::Key_End, {}, "", -1},
        {Qt::Key_Insert, Qt::ShiftModifier, "", -1},
        {Qt::Key_Insert, Qt::ControlModifier, "", -1},
        {Qt::Key_Delete, Qt::ShiftModifier, "", -1},
        {Qt::Key_Tab, {}, "\t", -1},
        {Qt::Key_F4, {}, "", -1},
        {Qt::Key_A, Qt::AltModifier, "a", -1},
        {Qt::Key_Menu, {}, "", -1},
    };
    for (const Case& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.mods, QString::fromLatin1(c.text));
        const std::optional<QString> typed = vcl::typedCharacter(event);
        if (c.expected < 0) {
            EXPECT_FALSE(typed.has_value()) << "key " << c.key;
        } else {
            // Ends the test here on an empty result, since the next line dereferences it.
            ASSERT_TRUE(typed.has_value()) << "key " << c.key;
            EXPECT_EQ(typed->at(0).unicode(), c.expected) << "key " << c.key;
        }
    }
    const QKeyEvent chinese(QEvent::KeyPress, 0, {}, QString::fromUtf8("臺"));
    EXPECT_EQ(vcl::typedCharacter(chinese), QString::fromUtf8("臺"));
}

} // namespace
