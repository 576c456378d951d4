// The window's end: once it is closed or being destroyed, no late event reaches a handler.
#include "support/form_fixture.h"
#include "support/sample_data.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

using testsupport::FormFixture;
using testsupport::sendInputMethod;
using testsupport::typeText;

namespace {

using testsupport::s;

// What an input method does as the focus leaves a box with its composition open: it commits
// the composition into that box. Here it also notes what the window held just after.
class CommitAsTheFocusLeaves : public QObject {
public:
    CommitAsTheFocusLeaves(TForm1& form, QWidget* box) : form_(form), box_(box) { box->installEventFilter(this); }
    bool committed = false;
    QString lineAfter;
    bool connectedAfter = false;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::FocusOut && watched == box_ && !committed) {
            committed = true;
            sendInputMethod(box_, {}, s("新北"));
            lineAfter = form_.Ed6->text();
            connectedAfter = form_.DB1.isConnected();
        }
        return false;
    }

private:
    TForm1& form_;
    QWidget* box_;
};

// Each box whose text reaches a handler and that takes an input method, in a window of its own
// (one per test process). The address line takes one too, but no handler follows it.
class WindowEnd : public ::testing::TestWithParam<const char*> {
protected:
    FormFixture fixture;
    TForm1& form = fixture.form();
    QWidget* box = form.findChild<QWidget*>(QString::fromLatin1(GetParam()));
};

// The window is destroyed while a composition is open in the box: the commit that the focus's
// leaving sets off reaches no handler (the window's database parts are already going).
TEST_P(WindowEnd, ACommitAsTheWindowIsDestroyedReachesNoHandler)
{
    box->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), box);
    sendInputMethod(box, s("ㄒㄧㄣ"));
    CommitAsTheFocusLeaves commit(form, box);
    fixture.destroyForm();
    EXPECT_TRUE(commit.committed);
    EXPECT_TRUE(commit.lineAfter.isEmpty()) << commit.lineAfter.toStdString();
}

// Once the close is accepted, nothing typed, committed or picked reaches a handler: the
// connection stays closed and the lists and the line stay as they were.
TEST_P(WindowEnd, AfterTheCloseNoEventReachesAHandler)
{
    box->setFocus();
    sendInputMethod(box, s("ㄒㄧㄣ"));
    CommitAsTheFocusLeaves commit(form, box);
    form.close();
    QApplication::processEvents();
    ASSERT_FALSE(form.isVisible());
    ASSERT_FALSE(form.DB1.isConnected());
    sendInputMethod(box, {}, s("新竹"));
    typeText(box, s("新北"));
    QTest::keyClick(box, Qt::Key_Backspace);
    if (auto* combo = qobject_cast<vcl::TComboBox*>(box))
        emit combo->activated(0);
    QTest::qWait(100); // the wait pointer's timer and the copy ahead would come now
    EXPECT_FALSE(form.DB1.isConnected());
    EXPECT_EQ(form.CB_Block->count(), 0);
    EXPECT_TRUE(form.Ed6->text().isEmpty()) << form.Ed6->text().toStdString();
    EXPECT_FALSE(commit.connectedAfter);
}

INSTANTIATE_TEST_SUITE_P(Boxes, WindowEnd, ::testing::Values("CB_city", "CB_Block", "ED", "CB_Address"),
                         [](const ::testing::TestParamInfo<const char*>& param) { return std::string(param.param); });

} // namespace
