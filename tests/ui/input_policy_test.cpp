// The window's input behaviour on its own, over bare controls with handlers that record what
// reaches them: the order in which the window's handlers see a typed character and a focus move,
// and that nothing reaches them once it is removed.
#include "platform/controls/TComboBox.h"
#include "platform/controls/TEdit.h"
#include "platform/controls/typed_character.h"
#include "support/typing.h"
#include "ui/input_behaviour.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Four bare controls are wired to an InputBehaviour whose handlers append a line to seen, such as
// "key window 49" for a typed 1, so a test compares calls and their order as one string list. The
// window's key handler and the number filter can set the character to 0, which keeps it out of the
// box. The constructor installs the behaviour and activates the window; most tests then call
// focus() to start from a known box with an empty log.
class InputPolicy : public ::testing::Test {
protected:
    InputPolicy()
    {
        // Named so that the log shows the window, not the focused box, as the sender of
        // windowKeyPress.
        window.setObjectName(QStringLiteral("window"));
        auto* layout = new QVBoxLayout(&window);
        for (QWidget* control : std::initializer_list<QWidget*>{combo, text, number, button})
            layout->addWidget(control);
        combo->addAllSorted({QStringLiteral("AB1"), QStringLiteral("AB2")}, {});
        ui::InputBehaviour::Handlers handlers;
        handlers.comboBoxEntered = [this](QObject* sender) { seen << QStringLiteral("enter ") + sender->objectName(); };
        handlers.comboBoxLeft = [this](QObject* sender) { seen << QStringLiteral("exit ") + sender->objectName(); };
        // Both kinds of box share the logging handlers; the object name alone tells them apart.
        handlers.textBoxEntered = handlers.comboBoxEntered;
        handlers.textBoxLeft = handlers.comboBoxLeft;
        // As the window's: Enter is consumed and moves on; the number boxes keep digits.
        handlers.windowKeyPress = [this](QObject* sender, QChar& key) {
            // Logged before the key is changed, so a consumed Enter still appears as 13.
            seen << QStringLiteral("key %1 %2").arg(sender->objectName()).arg(key.unicode());
            if (key == vcl::kEnterChar) {
                key = QChar(0);
                // Moves the focus inside the handler, so the exit and enter lines follow the key
                // line.
                QApplication::focusWidget()->nextInFocusChain()->setFocus(Qt::TabFocusReason);
            }
        };
        handlers.numberKeyPress = [this](QObject* sender, QChar& key) {
            seen << QStringLiteral("digit filter %1 %2").arg(sender->objectName()).arg(key.unicode());
            if (!key.isDigit())
                key = QChar(0);
        };
        // number stands in two lists: as a text box it reports entering and leaving, as a number
        // box it also gets the digit filter. text has no filter.
        behaviour = std::make_unique<ui::InputBehaviour>(
            ui::InputBehaviour::Controls{&window, {combo}, {text, number}, {number}, button}, std::move(handlers));
        behaviour->install();
        window.show();
        window.activateWindow();
        // EXPECT and not ASSERT, because gtest's fatal checks return a value-less statement that a
        // constructor cannot use.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QWidget window;
    // Created in this order, the controls follow one another in the focus chain, which is why
    // Enter in text leads to number. The window owns them as their parent.
    vcl::TComboBox* combo = named(new vcl::TComboBox(&window), "combo");
    vcl::TEdit* text = named(new vcl::TEdit(&window), "text");
    vcl::TEdit* number = named(new vcl::TEdit(&window), "number");
    QPushButton* button = named(new QPushButton(QStringLiteral("OK"), &window), "button");
    // Declared after window, so it is destroyed before the controls it works on.
    std::unique_ptr<ui::InputBehaviour> behaviour;
    QStringList seen;

    template <class Control> Control* named(Control* control, const char* name)
    {
        control->setObjectName(QString::fromLatin1(name));
        return control;
    }
    // Gives the box the focus and forgets what that ran.
    void focus(QWidget* box)
    {
        box->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        // Drops the enter and exit lines of the move itself, which would otherwise stand at the
        // head of every expected list.
        seen.clear();
    }
};

TEST_F(InputPolicy, TheWindowSeesEachCharacterBeforeTheNumberBoxFilter)
{
    focus(number);
    testsupport::typeText(number, QStringLiteral("1a"));
    EXPECT_EQ(number->text(), QStringLiteral("1"));
    // 49 is 1 and 97 is a: the window comes first for each character, and the filter then refuses
    // only the second.
    EXPECT_EQ(seen,
              (QStringList{QStringLiteral("key window 49"), QStringLiteral("digit filter number 49"),
                           QStringLiteral("key window 97"), QStringLiteral("digit filter number 97")}));
}

TEST_F(InputPolicy, EnterTakenByTheWindowGoesNoFurtherAndTheBoxLeftIsLeftFirst)
{
    focus(text);
    testsupport::pressKey(Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), number);
    EXPECT_EQ(text->text(), QString());
    EXPECT_EQ(
        seen,
        (QStringList{QStringLiteral("key window 13"), QStringLiteral("exit text"), QStringLiteral("enter number")}));
}

TEST_F(InputPolicy, EnterOnTheButtonPressesItAndNoHandlerSeesIt)
{
    focus(button);
    QSignalSpy clicks(button, &QPushButton::clicked);
    testsupport::pressKey(Qt::Key_Return);
    // The click is waited for, since it need not have come by the time the key press returns.
    EXPECT_TRUE(clicks.wait(2000));
    EXPECT_EQ(QApplication::focusWidget(), button);
    EXPECT_EQ(seen, QStringList());
}

TEST_F(InputPolicy, TheComboBoxCompletesWhatTheWindowLeavesIt)
{
    focus(combo);
    testsupport::typeText(combo, QStringLiteral("a"));
    EXPECT_EQ(combo->text(), QStringLiteral("aB1"));
    // Completion adds B1 to the field without a key line for it; only the typed a passes the
    // handlers.
    EXPECT_EQ(seen, QStringList{QStringLiteral("key window 97")});
}

TEST_F(InputPolicy, ABoxGivenTheFocusBeforeTheWindowIsActiveCountsAsEnteredOnce)
{
    focus(text);
    // Called directly while the real focus stays in text: the first call leaves text and enters
    // combo, and the second adds nothing because combo already counts as entered.
    behaviour->boxEntered(combo);
    behaviour->boxEntered(combo);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("exit text"), QStringLiteral("enter combo")}));
}

TEST_F(InputPolicy, OnceRemovedNothingReachesAHandler)
{
    focus(number);
    behaviour->remove();
    testsupport::typeText(number, QStringLiteral("1a"));
    text->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    // The a stays in because the digit filter no longer runs, and the focus move to text leaves no
    // line either.
    EXPECT_EQ(number->text(), QStringLiteral("1a"));
    EXPECT_EQ(seen, QStringList());
}

} // namespace
