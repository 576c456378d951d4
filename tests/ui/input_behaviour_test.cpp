// Focus highlight, Enter as a move to the next box, the digit filter and the completion.
#include "support/form_fixture.h"
#include "support/sample_data.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using testsupport::FormFixture;
using testsupport::pressKey;
using testsupport::typeText;

namespace {

using testsupport::s;

// Each test drives a live form with key, mouse and clipboard input, then reads back focus, text
// and box colour. gtest builds a fresh InputTest for each test, so the form starts anew and no
// text or focus carries over. The tests use highlightedCount() to check that exactly one box, or
// none, is lit, and mostDrawnColor() to check what is really painted. CompletionTest reuses the
// same form and helpers over another database.
class InputTest : public ::testing::Test {
protected:
    explicit InputTest(const QString& database = QStringLiteral("small.mdb")) : fixture(database) {}
    FormFixture fixture;
    // Bound from fixture, so it must stay declared after it: members are initialised in
    // declaration order.
    TForm1& form = fixture.form();

    std::vector<QWidget*> boxes() const
    {
        // Button1 is left out because it is no input box; with the focus on it the highlighted
        // count has to be 0.
        return {form.CB_city, form.CB_Block, form.ED,  form.CB_Address, form.Ed1,
                form.Ed2,     form.Ed3,      form.Ed4, form.Ed5,        form.Ed6};
    }
    int highlightedCount() const
    {
        int n = 0;
        // Counts by colour and not by focus, so a box that kept its highlight after losing the
        // focus shows up as a count of 2.
        for (QWidget* w : boxes())
            n += testsupport::boxColor(w) == TForm1::focusColor() ? 1 : 0;
        return n;
    }
};

TEST_F(InputTest, EnterWalksTheBoxesAndEndsOnTheButton)
{
    // Ten boxes and then the button, so ten presses walk the chain. At the last step i is 10 and i
    // + 1 equals the size, which is why no highlight is expected there.
    const std::vector<QWidget*> chain{form.CB_city, form.CB_Block, form.ED,  form.CB_Address, form.Ed1,    form.Ed2,
                                      form.Ed3,     form.Ed4,      form.Ed5, form.Ed6,        form.Button1};
    ASSERT_EQ(QApplication::focusWidget(), form.CB_city);
    EXPECT_EQ(testsupport::boxColor(form.CB_city), TForm1::focusColor());
    for (size_t i = 1; i < chain.size(); ++i) {
        pressKey(Qt::Key_Return);
        ASSERT_EQ(QApplication::focusWidget(), chain[i]) << "step " << i;
        EXPECT_EQ(highlightedCount(), i + 1 < chain.size() ? 1 : 0) << "step " << i;
        if (i + 1 < chain.size()) {
            EXPECT_EQ(testsupport::boxColor(chain[i]), TForm1::focusColor());
        }
    }
    QSignalSpy clicks(form.Button1, &QPushButton::clicked);
    pressKey(Qt::Key_Enter);
    // A fixed wait gives a delayed click time to arrive and would also let a wrong second one show
    // in the count.
    QTest::qWait(200);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(QApplication::focusWidget(), form.Button1);
    for (QWidget* w : boxes())
        EXPECT_EQ(testsupport::boxColor(w), TForm1::restColor()) << w->objectName().toStdString();
}

TEST_F(InputTest, EnterIsNeverTypedIntoABox)
{
    form.Ed3->setFocus();
    typeText(form.Ed3, QStringLiteral("12"));
    form.Ed3->setFocus();
    QTest::keyClick(form.Ed3, Qt::Key_Return);
    EXPECT_EQ(form.Ed3->text(), QStringLiteral("12"));
    EXPECT_EQ(QApplication::focusWidget(), form.Ed4);
}

TEST_F(InputTest, EnterWithNothingFocusedLandsOnTheButton)
{
    QApplication::focusWidget()->clearFocus();
    // The form's focusWidget() is the child that would get the focus back, so null means
    // selectNextControl() has no box to start from.
    ASSERT_EQ(form.focusWidget(), nullptr);
    form.selectNextControl();
    EXPECT_EQ(QApplication::focusWidget(), form.Button1);
}

TEST_F(InputTest, EnterWithTheListOpenMovesOnAndClosesIt)
{
    form.CB_city->showPopup();
    ASSERT_TRUE(form.CB_city->view()->isVisible());
    // Return goes to the view, since an open list takes the keys in place of its combo box.
    QTest::keyClick(form.CB_city->view(), Qt::Key_Return);
    EXPECT_FALSE(form.CB_city->view()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), form.CB_Block);
}

// The colour most of a widget's pixels show, as drawn.
QColor mostDrawnColor(QWidget* widget)
{
    // grab() renders the widget through its own painting, so a window lying over it does not
    // change the result. The widget needs at least one pixel, or there would be no colour to pick.
    const QImage image = widget->grab().toImage();
    std::map<QRgb, int> counts;
    // Alpha is forced to opaque before counting, so pixels that differ only in transparency fall
    // under one colour.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    }
    // Compares the counts, not the colours; on a tie the first key of the map, the lowest colour
    // value, wins.
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return QColor::fromRgb(most->first);
}

// The list opens as a window of its own, so this covers its frame and any space beside the rows as
// well as the view.
QWidget* listOf(vcl::TComboBox* box) { return box->view()->window(); }

TEST_F(InputTest, TheFirstOpenedListAndItsFieldShowTheFocusColour)
{
    ASSERT_EQ(QApplication::focusWidget(), form.CB_city);
    QTest::keyClick(form.CB_city, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(form.CB_city->view()->isVisible());
    EXPECT_EQ(mostDrawnColor(listOf(form.CB_city)), TForm1::focusColor());
    EXPECT_EQ(mostDrawnColor(form.CB_city), TForm1::focusColor());
    EXPECT_EQ(highlightedCount(), 1);

    // Closing the list hands the keys back to the field, which must neither lose its highlight nor
    // leave a second one behind.
    QTest::keyClick(form.CB_city->view(), Qt::Key_Escape);
    ASSERT_FALSE(form.CB_city->view()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), form.CB_city);
    EXPECT_EQ(testsupport::boxColor(form.CB_city), TForm1::focusColor());
    EXPECT_EQ(mostDrawnColor(form.CB_city), TForm1::focusColor());
    EXPECT_EQ(highlightedCount(), 1);
}

TEST_F(InputTest, AFirstClickOnTheArrowEntersTheBox)
{
    // The focus is put elsewhere first, so that the click on the arrow is what enters the city
    // box.
    form.Ed1->setFocus(Qt::TabFocusReason);
    const QRect box = form.CB_city->rect();
    // Clicks 6 pixels in from the right edge, on the arrow: in a box 150 pixels wide right() is
    // 149 and the click lands at x 143.
    QTest::mouseClick(form.CB_city, Qt::LeftButton, {}, QPoint(box.right() - 6, box.center().y()));
    ASSERT_TRUE(form.CB_city->view()->isVisible());
    EXPECT_EQ(testsupport::boxColor(form.CB_city), TForm1::focusColor());
    EXPECT_EQ(highlightedCount(), 1);
    EXPECT_EQ(mostDrawnColor(listOf(form.CB_city)), TForm1::focusColor());

    QTest::keyClick(form.CB_city->view(), Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), form.CB_city);
    EXPECT_EQ(testsupport::boxColor(form.CB_city), TForm1::focusColor());
    EXPECT_EQ(highlightedCount(), 1);
}

// Before a city is chosen the district list is empty; it still opens, one row high, and
// leaves the list and the field as they were.
TEST_F(InputTest, AnEmptyListOpensOneRowHigh)
{
    vcl::TComboBox& box = *form.CB_Block;
    ASSERT_EQ(box.count(), 0);
    box.setFocus(Qt::TabFocusReason);
    box.setText(s("板"));
    // The spy is made after setText(), so only changes raised by opening and closing the list
    // count.
    QSignalSpy changes(&box, &vcl::TComboBox::changed);
    QTest::keyClick(&box, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(box.view()->isVisible());
    // Measured with no items and compared below with the height for one real item, so the test
    // needs no row height in pixels.
    const int emptyHeight = listOf(&box)->height();
    EXPECT_EQ(mostDrawnColor(listOf(&box)), TForm1::focusColor());
    QTest::keyClick(box.view(), Qt::Key_Escape);
    EXPECT_FALSE(box.view()->isVisible());
    EXPECT_EQ(box.count(), 0);
    EXPECT_EQ(box.text(), s("板"));
    // Opening and closing must not make any row current, even though the field holds the first
    // character of a district.
    EXPECT_EQ(box.currentIndex(), -1);

    box.addSorted(s("板橋區"));
    QTest::keyClick(&box, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(box.view()->isVisible());
    EXPECT_EQ(emptyHeight, listOf(&box)->height());
    QTest::keyClick(box.view(), Qt::Key_Escape);
    EXPECT_EQ(box.count(), 1);
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(InputTest, EnteringSelectsTheWholeTextAndLeavingResetsTheColour)
{
    form.Ed2->setText(QStringLiteral("42"));
    form.ED->setText(s("玉田"));
    form.Ed2->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(form.Ed2->selectedText(), QStringLiteral("42"));
    // The 7 replaces the selected 42; without the selection on entry the text would keep the old
    // digits.
    typeText(form.Ed2, QStringLiteral("7"));
    EXPECT_EQ(form.Ed2->text(), QStringLiteral("7"));

    // QLineEdit by itself selects all for keyboard focus reasons but not for a mouse one, so this
    // shows the form doing the selecting.
    form.ED->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(form.ED->selectedText(), s("玉田"));
    EXPECT_EQ(testsupport::boxColor(form.Ed2), TForm1::restColor());
    EXPECT_EQ(testsupport::boxColor(form.ED), TForm1::focusColor());
    EXPECT_EQ(highlightedCount(), 1);

    QSignalSpy spy(form.Button1, &QPushButton::clicked);
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(highlightedCount(), 0);
}

TEST_F(InputTest, SwitchingWindowsKeepsTheHighlight)
{
    form.ED->setFocus();
    QWidget other;
    other.show();
    other.activateWindow();
    // Without waiting for the other window to become active, the form might not have lost the
    // focus yet and the check would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, 2000));
    EXPECT_EQ(testsupport::boxColor(form.ED), TForm1::focusColor());
    fixture.showAndActivate();
    EXPECT_EQ(testsupport::boxColor(form.ED), TForm1::focusColor());
    EXPECT_EQ(highlightedCount(), 1);
}

TEST_F(InputTest, NumberBoxesTakeDigitsAndBackspaceOnly)
{
    form.Ed1->setFocus();
    typeText(form.Ed1, QStringLiteral("12a3"));
    EXPECT_EQ(form.Ed1->text(), QStringLiteral("123"));
    typeText(form.Ed1, QStringLiteral(" -+.x"));
    // The character means five but is no digit character, so the filter drops it like a letter.
    typeText(form.Ed1, s("五"));
    EXPECT_EQ(form.Ed1->text(), QStringLiteral("123"));
    QTest::keyClick(form.Ed1, Qt::Key_Backspace);
    EXPECT_EQ(form.Ed1->text(), QStringLiteral("12"));
    // Home puts the caret before the 1, so Delete turns 12 into 2.
    QTest::keyClick(form.Ed1, Qt::Key_Home);
    QTest::keyClick(form.Ed1, Qt::Key_Delete);
    EXPECT_EQ(form.Ed1->text(), QStringLiteral("2"));
    QTest::keyClick(form.Ed1, Qt::Key_Escape);
    EXPECT_EQ(form.Ed1->text(), QStringLiteral("2"));

    // An input method's text comes as typed characters, through the same filter, at the caret.
    QInputMethodEvent commit;
    // The caret still stands before the 2, so the one accepted character, 9, lands in front of it
    // and gives 92, not 29.
    commit.setCommitString(s("9五x"));
    QApplication::sendEvent(form.Ed1, &commit);
    EXPECT_EQ(form.Ed1->text(), QStringLiteral("92"));
}

TEST_F(InputTest, ClipboardKeysAreDroppedInNumberBoxesButTheContextMenuPastes)
{
    // The letter in the text tells the two ways apart: the menu's paste keeps it, so it does not
    // go through the digit filter.
    QApplication::clipboard()->setText(QStringLiteral("4a"));
    form.Ed3->setFocus();
    QTest::keyClick(form.Ed3, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(form.Ed3->text(), QString());

    // Set before the menu is opened, because the checks directly after sendEvent() rely on that
    // call lasting until the menu is closed from here.
    QTimer::singleShot(50, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // ASSERT_NE returns from the lambda only, so the test itself goes on to its later checks.
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            if (action->text().contains(QStringLiteral("Paste"))) {
                action->trigger();
                break;
            }
        }
        // Closes the menu even if no Paste action was found, so that sendEvent() can return.
        menu->close();
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), form.Ed3->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(form.Ed3, &menuEvent);
    EXPECT_EQ(form.Ed3->text(), QStringLiteral("4a"));
    // The address line follows a paste just as it follows typing.
    EXPECT_EQ(form.Ed6->text(), s("4a號"));

    // ED has no digit filter, so here the same key combination pastes.
    form.ED->setFocus();
    QTest::keyClick(form.ED, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(form.ED->text(), QStringLiteral("4a"));
}

// edge-values.mdb lists the cities AB1 and AB2.
class CompletionTest : public InputTest {
protected:
    CompletionTest() : InputTest(QStringLiteral("edge-values.mdb")) {}
};

// The change event comes whenever the completion changes the field, so that the line follows
// the field: b changes aB1 to ab1 with AB1 still the current item.
TEST_F(CompletionTest, CompletesKeepingTheTypedLettersAndRaisesChangeWhenTheFieldChanges)
{
    QSignalSpy changes(form.CB_city, &vcl::TComboBox::changed);
    struct Step {
        const char* typed;
        const char* field;
        const char* selected;
        int changes;
    };
    // The change counts are running totals. Typing a completes to aB1 with B1 selected (1); b
    // replaces that selection and completes to ab1 (2); 1 replaces the selected 1 with itself, so
    // the field stays the same and the total stays 2.
    const Step steps[] = {{"a", "aB1", "B1", 1}, {"b", "ab1", "1", 2}, {"1", "ab1", "", 2}};
    for (const Step& step : steps) {
        typeText(form.CB_city, s(step.typed));
        EXPECT_EQ(form.CB_city->text(), s(step.field)) << step.typed;
        EXPECT_EQ(form.CB_city->edit().selectedText(), s(step.selected)) << step.typed;
        EXPECT_EQ(changes.count(), step.changes) << step.typed;
        EXPECT_EQ(form.Ed6->text(), s(step.field)) << step.typed;
    }
    EXPECT_EQ(form.CB_city->itemText(form.CB_city->currentIndex()), QStringLiteral("AB1"));
    // Backspace takes the 1 away and the 2 then makes ab2, which matches AB2 whatever the case,
    // while the field keeps the typed small letters.
    QTest::keyClick(form.CB_city, Qt::Key_Backspace);
    typeText(form.CB_city, QStringLiteral("2"));
    EXPECT_EQ(form.CB_city->itemText(form.CB_city->currentIndex()), QStringLiteral("AB2"));
    EXPECT_EQ(form.Ed6->text(), s("ab2"));
}

} // namespace
