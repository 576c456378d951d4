// A combo box's completion of typed text and its wheel, on bare boxes in a plain window: the
// typed characters reach the completion first, as a window's key preview hands them on.
#include "platform/controls/TComboBox.h"
#include "platform/controls/TEdit.h"
#include "platform/controls/typed_character.h"
#include "support/sample_data.h"
#include "support/typing.h"

#include <QApplication>
#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

using testsupport::typeText;

namespace {

using testsupport::s;

// Each character typed into the box goes to its completion first and on to the box only when
// the completion leaves it, as the window's key preview does.
class CompletionFirst : public QObject {
public:
    explicit CompletionFirst(vcl::TComboBox& box) : box_(box) { box.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched != &box_ || e->type() != QEvent::KeyPress)
            return false;
        const std::optional<QString> typed = vcl::typedCharacter(*static_cast<QKeyEvent*>(e));
        return typed && box_.complete(*typed);
    }

private:
    vcl::TComboBox& box_;
};

// A list of cities, an empty list of districts and an edit box to move the focus to, shown
// and active with the focus in the city box.
class CompletionTest : public ::testing::Test {
protected:
    CompletionTest()
    {
        auto* layout = new QVBoxLayout(&window);
        for (QWidget* box : std::initializer_list<QWidget*>{cities, districts, village})
            layout->addWidget(box);
        cities->addAllSorted({QStringLiteral("AB2"), QStringLiteral("AB1"), s("臺北市"), s("臺中市"), s("新北市")});
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window, 2000))
            qWarning("the window did not become active");
        cities->setFocus();
    }

    QWidget window;
    vcl::TComboBox* cities = new vcl::TComboBox(&window);
    vcl::TComboBox* districts = new vcl::TComboBox(&window);
    vcl::TEdit* village = new vcl::TEdit(&window);
    CompletionFirst completeCities{*cities};
    CompletionFirst completeDistricts{*districts};
};

// A wheel that passes over a closed list changes it only while the box has the focus, and a
// wheel gives no box the focus (Qt gives it before the box sees the wheel, for the X server's
// wheels only, which this test cannot send).
TEST_F(CompletionTest, TheWheelOverAnUnfocusedClosedListChangesNothing)
{
    EXPECT_NE(cities->focusPolicy() & Qt::WheelFocus, Qt::WheelFocus);
    village->setFocus();
    QSignalSpy changes(cities, &vcl::TComboBox::changed);
    const QPoint centre = cities->rect().center();
    QWheelEvent wheel(centre, cities->mapToGlobal(centre), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(cities, &wheel);
    EXPECT_EQ(cities->currentIndex(), -1);
    EXPECT_EQ(changes.count(), 0);
    cities->setFocus();
    QApplication::sendEvent(cities, &wheel);
    EXPECT_NE(cities->currentIndex(), -1);
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(CompletionTest, ACharacterNoItemBeginsWithGoesInAsTyped)
{
    QSignalSpy changes(cities, &vcl::TComboBox::changed);
    typeText(cities, QStringLiteral("q"));
    EXPECT_EQ(cities->text(), QStringLiteral("q"));
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(CompletionTest, BackspaceAlwaysRaisesChangeAndClearsTheItem)
{
    QSignalSpy changes(cities, &vcl::TComboBox::changed);
    QTest::keyClick(cities, Qt::Key_Backspace);
    EXPECT_EQ(changes.count(), 1);
    typeText(cities, s("臺北"));
    ASSERT_EQ(cities->text(), s("臺北市"));
    const int before = changes.count();
    QTest::keyClick(cities, Qt::Key_Backspace); // deletes the selected 市
    EXPECT_EQ(cities->text(), s("臺北"));
    QTest::keyClick(cities, Qt::Key_Backspace); // the character before the caret, whole
    EXPECT_EQ(cities->text(), s("臺"));
    EXPECT_EQ(cities->currentIndex(), -1);
    EXPECT_EQ(changes.count(), before + 2);
}

TEST_F(CompletionTest, InputMethodTextGoesInAsTypedWithAChangePerCharacter)
{
    QSignalSpy changes(districts, &vcl::TComboBox::changed);
    districts->setFocus();
    QInputMethodEvent commit;
    commit.setCommitString(s("海口"));
    QApplication::sendEvent(districts, &commit);
    EXPECT_EQ(districts->text(), s("海口"));
    EXPECT_EQ(changes.count(), 2);
}

} // namespace
