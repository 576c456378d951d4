// The entry window as built: layout, fonts, tab cycle, change events, typing limits.
#include "data/reference_tables.h"
#include "support/case_names.h"
#include "support/form_fixture.h"
#include "support/sample_data.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextCharFormat>

#include <gtest/gtest.h>

#include <memory>
#include <span>

using testsupport::FormFixture;
using testsupport::sendInputMethod;
using testsupport::typeText;

namespace {

using testsupport::PrintTo;

using testsupport::s;

// Googletest builds a new fixture object for each test, so every test starts with a window of its
// own and no text or focus carries over. The order of the two members matters: form is a reference
// taken from fixture, so fixture has to be declared, and thereby constructed, first.
class WindowTest : public ::testing::Test {
protected:
    FormFixture fixture;
    TForm1& form = fixture.form();
};

TEST_F(WindowTest, WindowFrameTitleAndBorder)
{
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Form1"));
    EXPECT_EQ(form.pos(), QPoint(160, 166));
    EXPECT_EQ(form.size(), QSize(485, 205));
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // Qt hands back the application name as long as no display name has been set. A different
    // display name could be added to the title the platform shows, which windowTitle() alone would
    // not reveal.
    EXPECT_EQ(QApplication::applicationDisplayName(), QApplication::applicationName());
}

// Each query declares its lookup's fields, in their order, with their columns and widths, each
// field the component of its name.
TEST_F(WindowTest, EachQueryDeclaresItsLookupsFields)
{
    const auto expectDeclared = [](const db::TQuery& query, std::span<const reference::DeclaredField> declared) {
        // A wrong count returns from the lambda only, before the loop can index past the shorter
        // list; the other two queries are still checked.
        ASSERT_EQ(query.fields().size(), declared.size()) << query.name().toStdString();
        for (std::size_t i = 0; i < declared.size(); ++i) {
            EXPECT_EQ(query.fields()[i]->name(), QString::fromLatin1(declared[i].name));
            EXPECT_EQ(query.fields()[i]->fieldName(), QString::fromLatin1(declared[i].column));
            EXPECT_EQ(query.fields()[i]->declaredSize(), declared[i].size);
        }
    };
    expectDeclared(form.Qy1, reference::kCityFields);
    expectDeclared(form.Qy2, reference::kDistrictFields);
    expectDeclared(form.Qy3, reference::kRoadFields);
    const std::pair<const db::TStringField*, const char*> components[] = {
        {&form.Qy1cityno, "Qy1cityno"}, {&form.Qy1citynm, "Qy1citynm"}, {&form.Qy2cityno, "Qy2cityno"},
        {&form.Qy2areano, "Qy2areano"}, {&form.Qy2areanm, "Qy2areanm"}, {&form.Qy2codeno, "Qy2codeno"},
        {&form.Qy3CODENO, "Qy3CODENO"}, {&form.Qy3CITYNO, "Qy3CITYNO"}, {&form.Qy3areano, "Qy3areano"},
        {&form.Qy3roadno, "Qy3roadno"}, {&form.Qy3roadnm, "Qy3roadnm"}};
    for (const auto& [component, name] : components)
        EXPECT_EQ(component->name(), QString::fromLatin1(name));
}

TEST_F(WindowTest, ControlsStandWhereDesigned)
{
    struct Place {
        QWidget* control;
        QWidget* parent;
        QRect geometry;
    };
    // Each rectangle is relative to the parent in the same row, so the parent has to be checked
    // along with it. Label1 at (8, 14) in Panel1 at (8, 9) in Panel4 at (1, 0) stands at (17, 23)
    // of the client area.
    const Place places[] = {
        {form.Button1, form.clientArea(), {408, 170, 75, 25}},
        {form.Panel4, form.clientArea(), {1, 0, 484, 169}},
        {form.Panel1, form.Panel4, {8, 9, 465, 89}},
        {form.Panel2, form.Panel4, {8, 100, 465, 32}},
        {form.Panel3, form.Panel4, {8, 135, 467, 27}},
        {form.Label1, form.Panel1, {8, 14, 56, 16}},
        {form.CB_city, form.Panel1, {64, 10, 145, 24}},
        {form.Label2, form.Panel1, {216, 14, 104, 16}},
        {form.CB_Block, form.Panel1, {317, 10, 145, 24}},
        {form.Label4, form.Panel1, {32, 54, 32, 16}},
        {form.ED, form.Panel1, {64, 50, 145, 24}},
        {form.Label3, form.Panel1, {264, 54, 56, 16}},
        {form.CB_Address, form.Panel1, {317, 50, 145, 24}},
        {form.Ed1, form.Panel2, {38, 4, 43, 24}},
        {form.Label5, form.Panel2, {92, 6, 16, 16}},
        {form.Ed2, form.Panel2, {120, 4, 43, 24}},
        {form.Label6, form.Panel2, {174, 6, 16, 16}},
        {form.Ed3, form.Panel2, {201, 4, 43, 24}},
        {form.Label7, form.Panel2, {258, 6, 16, 16}},
        {form.Ed4, form.Panel2, {286, 4, 43, 24}},
        {form.Label8, form.Panel2, {339, 6, 16, 16}},
        {form.Label9, form.Panel2, {366, 6, 16, 16}},
        {form.Ed5, form.Panel2, {394, 4, 33, 23}},
        {form.Ed6, form.Panel3, {1, 1, 465, 24}},
    };
    // Both checks are of the kind that goes on after a failure, so one run reports all misplaced
    // controls by name.
    for (const Place& p : places) {
        EXPECT_EQ(p.control->parentWidget(), p.parent) << p.control->objectName().toStdString();
        EXPECT_EQ(p.control->geometry(), p.geometry) << p.control->objectName().toStdString();
    }
    EXPECT_EQ(form.Label2->text(), s("鄉/鎮/市/區："));
    EXPECT_EQ(form.Label9->text(), s("之"));
    EXPECT_EQ(form.Button1->text(), QStringLiteral("Button1"));
}

TEST_F(WindowTest, FontsAndLimits)
{
    for (QWidget* w : std::initializer_list<QWidget*>{form.CB_city, form.ED, form.Label1, form.Ed1, form.Ed4, form.Ed6,
                                                      form.Label9}) {
        EXPECT_EQ(w->font().family(), s("細明體")) << w->objectName().toStdString();
        EXPECT_EQ(w->font().pixelSize(), 16) << w->objectName().toStdString();
    }
    for (QWidget* w : std::initializer_list<QWidget*>{form.Ed5, form.Button1, form.Panel2})
        EXPECT_EQ(w->font().pixelSize(), 15) << w->objectName().toStdString();
    // font() returns the family that was asked for, whereas QFontInfo resolves it to the one the
    // system really uses. This line therefore depends on the fonts installed and on how 細明體 is
    // mapped to them.
    EXPECT_EQ(QFontInfo(form.CB_city->font()).family(), QStringLiteral("AR PL UMing TW"));
    // The limits of the boxes are counted in bytes, not characters: 14 holds seven Chinese
    // characters at two bytes each, or fourteen Latin letters. A limit of 0, as for ED below,
    // means none.
    EXPECT_EQ(form.CB_city->maxLength(), 14);
    EXPECT_EQ(form.CB_Block->maxLength(), 14);
    EXPECT_EQ(form.CB_Address->maxLength(), 30);
    EXPECT_EQ(form.CB_city->dropDownCount(), 12);
    EXPECT_EQ(form.CB_Address->dropDownCount(), 18);
    EXPECT_EQ(form.Ed1->maxLength(), 5);
    EXPECT_EQ(form.Ed5->maxLength(), 3);
    EXPECT_EQ(form.ED->maxLength(), 0);
    // An editable QComboBox brings a completer of its own and adds text to its list on Enter. Both
    // are off here: the completion seen in the tests below is not Qt's, and the list holds only
    // what the program puts there.
    EXPECT_EQ(form.CB_city->completer(), nullptr);
    EXPECT_EQ(form.CB_city->insertPolicy(), QComboBox::NoInsert);
}

// The village box and the address line have no limit: Qt's own 32,767 characters is none of
// the window's.
TEST_F(WindowTest, BoxesWithoutALimitHoldALongText)
{
    const QString longText(40000, QChar(u'村'));
    for (vcl::TEdit* box : {form.ED, form.Ed6}) {
        // Without the selection, insert() would add to the line already in Ed6, and the size would
        // no longer be the 40,000 characters of longText.
        box->selectAll(); // the village's change has written the line into Ed6
        box->insert(longText);
        EXPECT_EQ(box->text().size(), longText.size()) << box->objectName().toStdString();
    }
}

// What a screen reader announces for each box: the caption of its label; a combo box's text is
// its value, not its name.
TEST_F(WindowTest, BoxesAreNamedAfterTheirLabels)
{
    // The text is set before the names are read, so that a box announcing its value as its name
    // would fail: CB_city has to be 縣/市 by name and 臺北市 by value.
    form.CB_city->setText(s("臺北市"));
    // The names leave out the colon that ends a caption: Label2 shows 鄉/鎮/市/區：, and CB_Block is
    // announced as 鄉/鎮/市/區.
    const std::pair<QWidget*, const char*> names[] = {{form.CB_city, "縣/市"}, {form.CB_Block, "鄉/鎮/市/區"},
                                                      {form.ED, "村"},         {form.CB_Address, "路/街"},
                                                      {form.Ed1, "巷"},        {form.Ed2, "弄"},
                                                      {form.Ed3, "號"},        {form.Ed4, "樓"},
                                                      {form.Ed5, "之"},        {form.Ed6, "地址"}};
    for (const auto& [box, name] : names) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), s(name)) << box->objectName().toStdString();
    }
    QAccessibleInterface* city = QAccessible::queryAccessibleInterface(form.CB_city);
    EXPECT_EQ(city->role(), QAccessible::ComboBox);
    EXPECT_EQ(city->text(QAccessible::Value), s("臺北市"));
    ASSERT_EQ(city->childCount(), 2);
    EXPECT_EQ(city->child(0)->object(), form.CB_city->view());
    EXPECT_EQ(city->child(1)->object(), &form.CB_city->edit());
    // indexOfChild() has to be the inverse of child(), since an accessibility client uses both to
    // walk the tree: the list is child 0 and the edit field child 1.
    EXPECT_EQ(city->indexOfChild(city->child(1)), 1);
}

TEST_F(WindowTest, ScrollBarsWhenSmallerControlsStayWhenLarger)
{
    form.resize(200, 100);
    // The scroll area follows a resize through events, so they are processed before the bars or
    // the geometry are looked at. The 200 by 100 window is smaller than the designed 485 by 205
    // both ways, hence both bars.
    QApplication::processEvents();
    auto* area = form.findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
    form.resize(800, 600);
    QApplication::processEvents();
    EXPECT_EQ(form.CB_city->geometry(), QRect(64, 10, 145, 24));
    EXPECT_EQ(form.Button1->geometry(), QRect(408, 170, 75, 25));
}

TEST_F(WindowTest, TabCycleBothWays)
{
    const std::vector<QWidget*> cycle{form.Button1, form.CB_city, form.CB_Block, form.ED,  form.CB_Address, form.Ed1,
                                      form.Ed2,     form.Ed3,     form.Ed4,      form.Ed5, form.Ed6};
    form.Button1->setFocus(Qt::OtherFocusReason);
    // Focus starts on Button1, index 0, so step 1 expects index 1. The remainder closes the
    // circle: at step 11 of the eleven controls, 11 % 11 is 0 and the focus is back on Button1.
    for (size_t i = 1; i <= cycle.size(); ++i) {
        testsupport::pressKey(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), cycle[i % cycle.size()]) << "step " << i;
    }
    // The forward loop ended on Button1, so the first step back lands on Ed6, index 10. The index
    // is unsigned, so the condition compares before it decrements: the body runs for 10 down to 0
    // and then stops.
    for (size_t i = cycle.size(); i-- > 0;) {
        testsupport::pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), cycle[i]) << "back to " << i;
    }
}

TEST_F(WindowTest, StartsWithCitiesListedAndFocusInCityBox)
{
    EXPECT_EQ(QApplication::focusWidget(), form.CB_city);
    EXPECT_EQ(form.CB_city->count(), 22);
    // A QComboBox makes its first entry current when it is filled from empty. -1 shows that the
    // window undoes or prevents this, so no city counts as chosen before the user acts.
    EXPECT_EQ(form.CB_city->currentIndex(), -1);
    EXPECT_TRUE(form.CB_city->text().isEmpty());
    EXPECT_TRUE(form.Ed6->text().isEmpty());
    EXPECT_TRUE(fixture.boxes().boxes().empty()) << fixture.boxes().texts().join('|').toStdString();
}

TEST_F(WindowTest, ChangeEventsComeFromUserEditsNotFromTheProgram)
{
    // cityChanges counts the changed signal of CB_Address. The two spies show the difference
    // between the classes: a combo box stays silent when the program sets its text, an edit box
    // does not.
    QSignalSpy cityChanges(form.CB_Address, &vcl::TComboBox::changed);
    QSignalSpy villageChanges(form.ED, &vcl::TEdit::changed);
    form.CB_Address->setText(s("中山路"));
    form.CB_Address->clearBox();
    form.CB_Address->addSorted(s("中山路"));
    form.CB_Address->setText(s("中山路"));
    form.CB_Address->setFocus();
    form.ED->setFocus(); // leaving a field that holds an entry's text is no pick
    EXPECT_EQ(cityChanges.count(), 0);
    form.ED->setText(s("玉田")); // an edit box raises its event for the program's changes too
    EXPECT_EQ(villageChanges.count(), 1);
    // The line is built from what the boxes hold at that moment. The road set earlier raised no
    // event, yet it enters the line as soon as the village's change has it rebuilt.
    EXPECT_EQ(form.Ed6->text(), s("玉田村中山路"));

    form.CB_Address->setFocus();
    // Entering the box selected its text, so X replaces 中山路 as a whole instead of being added to
    // it, and the line becomes 玉田村X.
    typeText(form.CB_Address, s("X"));
    EXPECT_EQ(cityChanges.count(), 1);
    EXPECT_EQ(form.Ed6->text(), s("玉田村X"));
    form.ED->setFocus();
    // End drops the selection, so the next character is added after 玉田. The box then holds 玉田村 and
    // the line adds its own 村 all the same, which gives 玉田村村X.
    QTest::keyClick(form.ED, Qt::Key_End);
    typeText(form.ED, s("村"));
    EXPECT_EQ(form.Ed6->text(), s("玉田村村X"));
}

TEST_F(WindowTest, PickingFromTheListRaisesOneChange)
{
    form.CB_Address->addSorted(s("中山路"));
    QSignalSpy changes(form.CB_Address, &vcl::TComboBox::changed);
    // The list has to be open before the entry's rectangle is asked for, since the view is laid
    // out only then. The real mouse click goes through the popup's own handling, where the new
    // index and the activation must add up to one change.
    form.CB_Address->showPopup();
    QAbstractItemView* view = form.CB_Address->view();
    const QModelIndex first = view->model()->index(0, 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(first).center());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(form.CB_Address->text(), s("中山路"));
    EXPECT_EQ(form.Ed6->text(), s("中山路"));
}

TEST_F(WindowTest, EqualLineLeavesAddressBoxAlone)
{
    form.ED->setText(s("玉田"));
    // The selection is the probe: writing a text into a QLineEdit clears it. The second EDChange
    // arrives at the same 玉田村, so it must leave Ed6 untouched and 田 selected.
    form.Ed6->setSelection(1, 1);
    form.EDChange(form.ED);
    EXPECT_EQ(form.Ed6->selectedText(), s("田"));
    // A line that differs is overwritten, hand-typed text included: the next change in any
    // followed box, here 5 in Ed1, rebuilds the whole line from the boxes.
    form.Ed6->setText(s("typed by hand"));
    form.Ed1->setText(QStringLiteral("5"));
    EXPECT_EQ(form.Ed6->text(), s("玉田村5巷"));
}

struct LimitCase {
    const char* box;
    const char* typed;
    const char* kept;
};

// Googletest finds this overload through the type of its argument. Without it, a failing case
// would be shown as the raw bytes of three pointers.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.box << " typed " << c.typed; }

// WithParamInterface adds only GetParam(). TestWithParam would bring in ::testing::Test a second
// time beside the one WindowTest already derives from.
class ByteLimitTest : public WindowTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ByteLimitTest, TypingStopsAtTheByteLimit)
{
    // The table's box has to be the object name of a control, because the pointer is used at once.
    auto* box = form.findChild<QWidget*>(QString::fromLatin1(GetParam().box));
    box->setFocus();
    typeText(box, s(GetParam().typed));
    EXPECT_EQ(testsupport::boxText(box), s(GetParam().kept));
}

// A character that does not fit is refused alone, and typing goes on. In CB_Block, xxx一二三四五 takes
// 3 + 10 = 13 bytes; 六 would make 15 and is left out, and the x after it still fits as byte 14.
INSTANTIATE_TEST_SUITE_P(
    Limits, ByteLimitTest,
    ::testing::Values(LimitCase{"CB_city", "xxxxxxxxxxxxxxxyz", "xxxxxxxxxxxxxx"},
                      LimitCase{"CB_city", "一二三四五六七八", "一二三四五六七"},
                      LimitCase{"CB_city", "x一二三四五六七", "x一二三四五六"}, // 七 would need bytes 14 and 15
                      LimitCase{"CB_city", "xx一二三四五六七", "xx一二三四五六"},
                      LimitCase{"CB_Block", "xxx一二三四五六x", "xxx一二三四五x"},
                      LimitCase{"CB_Address", "一二三四五六七八九十一二三四五六", "一二三四五六七八九十一二三四五"},
                      LimitCase{"Ed1", "1234567", "12345"}, LimitCase{"Ed4", "12345", "123"},
                      LimitCase{"Ed5", "9876", "987"},
                      LimitCase{"ED", "一二三四五六七八九十一二三四五六七八九十",
                                "一二三四五六七八九十一二三四五六七八九十"}),
    [](const ::testing::TestParamInfo<LimitCase>& param) {
        // Test names must be unique and may hold only letters, digits and underscores. Several
        // cases share a box, so the index tells them apart, as in CB_city_0 and CB_city_1.
        return std::string(param.param.box) + "_" + std::to_string(param.index);
    });

TEST_F(WindowTest, PasteIsCutToTheLimitAndProgramTextIsNot)
{
    // Nine characters are 18 bytes, so the paste is cut after the seventh, at 14. The second
    // paste, at the end of the full box, adds nothing.
    QApplication::clipboard()->setText(s("臺北市臺北市臺北市"));
    form.CB_city->setFocus();
    QTest::keyClick(form.CB_city, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(form.CB_city->text(), s("臺北市臺北市臺"));
    QTest::keyClick(form.CB_city, Qt::Key_End);
    QTest::keyClick(form.CB_city, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(form.CB_city->text(), s("臺北市臺北市臺"));

    form.CB_Address->clearBox();
    form.CB_Address->addSorted(s("一二三四五六七八九十一二三四五六七八九十")); // 40 bytes
    // The index and the signal together stand for a pick by the user. The entry's 40 bytes exceed
    // the box's limit of 30 and still arrive whole, as the limit binds typing and pasting only.
    form.CB_Address->setCurrentIndex(0);
    emit form.CB_Address->activated(0);
    EXPECT_EQ(form.CB_Address->text(), s("一二三四五六七八九十一二三四五六七八九十"));
    form.Ed4->setText(QStringLiteral("123456"));
    EXPECT_EQ(form.Ed4->text(), QStringLiteral("123456"));
}

// ---- input method ---------------------------------------------------------------------------

QLineEdit& fieldOf(QWidget* box)
{
    // A combo box keeps its text in an inner edit field, so selection and caret are read there.
    // Whatever is not a combo box must be a QLineEdit, since the cast is dereferenced.
    if (auto* combo = qobject_cast<vcl::TComboBox*>(box))
        return combo->edit();
    return *qobject_cast<QLineEdit*>(box);
}

std::unique_ptr<QSignalSpy> spyOnChanges(QWidget* box)
{
    // The two classes declare separate changed signals, so the spy needs the concrete type. It is
    // returned by pointer because a QSignalSpy, being a QObject, cannot be copied.
    if (auto* combo = qobject_cast<vcl::TComboBox*>(box))
        return std::make_unique<QSignalSpy>(combo, &vcl::TComboBox::changed);
    return std::make_unique<QSignalSpy>(qobject_cast<vcl::TEdit*>(box), &vcl::TEdit::changed);
}

// What the window shows and holds around one box, as one readable line.
QString stateOf(TForm1& form, QWidget* box)
{
    const QLineEdit& field = fieldOf(box);
    const auto* combo = qobject_cast<vcl::TComboBox*>(box);
    // Comparing this one string covers the box and what its handlers touch: both dependent lists
    // and the line. An edit box has no current entry and shows -2, to differ from the -1 of a
    // combo box without one; from is -1 when nothing is selected.
    return QStringLiteral("text=%1 selected=%2 from=%3 caret=%4 current=%5 districts=%6 roads=%7 line=%8")
        .arg(field.text(), field.selectedText())
        .arg(field.selectionStart())
        .arg(field.cursorPosition())
        .arg(combo ? combo->currentIndex() : -2)
        .arg(form.CB_Block->count())
        .arg(form.CB_Address->count())
        .arg(form.Ed6->text());
}

QRect caretRect(QWidget* box)
{
    // The question goes to the box itself, the object that has the focus, just as an input method
    // asks it. sendEvent() delivers at once, so the answer is in the query on return.
    QInputMethodQueryEvent query(Qt::ImCursorRectangle);
    QApplication::sendEvent(box, &query);
    return query.value(Qt::ImCursorRectangle).toRect();
}

struct CommitCase {
    const char* box;
    const char* before; // set by the program; entering the box selects it
    const char* commit;
    const char* text;
    const char* selected;
    // Counts the changed signals, which can be fewer than the characters committed: a refused
    // character raises none, nor does one that leaves the completed text as it was.
    int changes;
    const char* line;
};

void PrintTo(const CommitCase& c, std::ostream* os) { *os << c.box << " committing " << c.commit; }

class InputMethodCommitTest : public WindowTest, public ::testing::WithParamInterface<CommitCase> {};

TEST_P(InputMethodCommitTest, ACommitIsTypedCharacterByCharacter)
{
    const CommitCase& c = GetParam();
    auto* box = form.findChild<QWidget*>(QString::fromLatin1(c.box));
    if (auto* combo = qobject_cast<vcl::TComboBox*>(box))
        combo->setText(s(c.before));
    else
        qobject_cast<QLineEdit*>(box)->setText(s(c.before));
    // CB_city has the focus from the start, and setting it there again would do nothing. Going by
    // way of Button1 makes each box truly entered, by Tab, which selects its text.
    form.Button1->setFocus(Qt::TabFocusReason);
    box->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(fieldOf(box).selectedText(), s(c.before));
    // The spy starts only now, because setting the text of an edit box above raises its event too
    // and would be counted.
    const auto changes = spyOnChanges(box);
    sendInputMethod(box, {}, s(c.commit));
    EXPECT_EQ(fieldOf(box).text(), s(c.text));
    EXPECT_EQ(fieldOf(box).selectedText(), s(c.selected));
    EXPECT_EQ(changes->count(), c.changes);
    EXPECT_EQ(form.Ed6->text(), s(c.line));
    EXPECT_EQ(QApplication::focusWidget(), box);
}

// For 新北 the first character already completes to 新北市 and the second leads to the same text, so
// one change is raised. 臺北 passes through 臺中市 and raises two. In Ed1, 12a3 loses its letter and
// raises three.
INSTANTIATE_TEST_SUITE_P(
    Commits, InputMethodCommitTest,
    ::testing::Values(CommitCase{"CB_city", "", "新北", "新北市", "市", 1, "新北市"},
                      CommitCase{"CB_city", "新北市", "臺北", "臺北市", "市", 2, "臺北市"}, // 臺中市 first, then 臺北市
                      CommitCase{"CB_city", "", "一二三四五六七八", "一二三四五六七", "", 7, "一二三四五六七"},
                      CommitCase{"CB_Block", "", "海口", "海口", "", 2, "海口"},
                      CommitCase{"ED", "中山", "玉田", "玉田", "", 2, "玉田村"},
                      CommitCase{"Ed1", "", "12a3", "123", "", 3, "123巷"},
                      CommitCase{"Ed1", "", "1234567", "12345", "", 5, "12345巷"},
                      CommitCase{"Ed3", "42", "7", "7", "", 1, "7號"}, CommitCase{"Ed4", "", "五樓", "", "", 0, ""}),
    [](const ::testing::TestParamInfo<CommitCase>& param) {
        return std::string(param.param.box) + "_" + std::to_string(param.index);
    });

TEST_F(WindowTest, ACommitEndsAsTypingTheSameCharactersEnds)
{
    for (const char* name : {"新北", "臺", "嘉義縣", "臺北x", "新竹縣竹北"}) {
        form.CB_city->setFocus();
        QSignalSpy changes(form.CB_city, &vcl::TComboBox::changed);
        typeText(form.CB_city, s(name));
        const QString typed = stateOf(form, form.CB_city);
        const auto typedChanges = changes.count();
        // Both runs have to start from an empty box, and the deletion is done by key so that the
        // handlers follow it as for a user. Its own change is cleared from the spy before the
        // commit is counted.
        form.CB_city->edit().selectAll();
        QTest::keyClick(form.CB_city, Qt::Key_Backspace);
        ASSERT_TRUE(form.CB_city->text().isEmpty());
        changes.clear();
        sendInputMethod(form.CB_city, {}, s(name));
        EXPECT_EQ(stateOf(form, form.CB_city), typed) << name;
        EXPECT_EQ(changes.count(), typedChanges) << name;
        form.CB_city->edit().selectAll();
        QTest::keyClick(form.CB_city, Qt::Key_Backspace);
    }
}

TEST_F(WindowTest, ACompositionChangesNothingUntilCommitted)
{
    typeText(form.CB_city, s("新北"));
    // Leaving and returning by Tab selects all of 新北市. This is the delicate start: a plain
    // QLineEdit deletes the selection as soon as a composition begins, and here it must last until
    // the commit.
    testsupport::pressKey(Qt::Key_Tab);
    testsupport::pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), form.CB_city);
    ASSERT_EQ(form.CB_city->edit().selectedText(), s("新北市"));
    // With an empty district list, a handler that wrongly cleared it would go unnoticed in the
    // comparison below.
    ASSERT_GT(form.CB_Block->count(), 0);
    const QString before = stateOf(form, form.CB_city);
    QSignalSpy changes(form.CB_city, &vcl::TComboBox::changed);
    const QRect caret = caretRect(form.CB_city);
    // Right of the caret, where the composition shows; the caret itself blinks.
    const int caretX = (caret.left() + caret.right() + 1) / 2;
    const QRect behind(caretX + 2, 0, form.CB_city->edit().width() - caretX - 2, form.CB_city->edit().height());
    const QImage shownBefore = form.CB_city->edit().grab(behind).toImage();

    for (const char* composing : {"ㄒ", "ㄒㄧ", "ㄒㄧㄣ", "新"}) {
        sendInputMethod(form.CB_city, s(composing));
        EXPECT_EQ(stateOf(form, form.CB_city), before) << composing;
        EXPECT_EQ(form.CB_city->edit().composition(), s(composing));
    }
    // The composition has to be visible although text() does not contain it, so the pixels are
    // compared and not only the state.
    EXPECT_NE(form.CB_city->edit().grab(behind).toImage(), shownBefore);
    EXPECT_GT(caretRect(form.CB_city).left(), caret.left()); // the candidates follow the composition

    sendInputMethod(form.CB_city, {}); // Escape: the input method drops its composition
    EXPECT_EQ(stateOf(form, form.CB_city), before);
    EXPECT_TRUE(form.CB_city->edit().composition().isEmpty());
    EXPECT_EQ(form.CB_city->edit().grab(behind).toImage(), shownBefore);
    EXPECT_EQ(caretRect(form.CB_city), caret);
    EXPECT_EQ(changes.count(), 0);

    // The commit replaces the selected 新北市 character by character, as typing would: 臺 gives 臺中市
    // and 北 gives 臺北市. These are the only two changes since the spy was set up.
    sendInputMethod(form.CB_city, s("臺北"));
    sendInputMethod(form.CB_city, {}, s("臺北"));
    EXPECT_EQ(form.CB_city->text(), s("臺北市"));
    EXPECT_EQ(form.CB_city->edit().selectedText(), s("市"));
    EXPECT_EQ(form.Ed6->text(), s("臺北市"));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_TRUE(form.CB_city->edit().composition().isEmpty());
}

TEST_F(WindowTest, OnlyTheNumberBoxesKeepTheInputMethodOut)
{
    for (QWidget* box : std::initializer_list<QWidget*>{form.CB_city, form.CB_Block, form.ED, form.CB_Address, form.Ed1,
                                                        form.Ed2, form.Ed3, form.Ed4, form.Ed5, form.Ed6}) {
        box->setFocus();
        ASSERT_EQ(QGuiApplication::focusObject(), box);
        QInputMethodQueryEvent query(Qt::ImEnabled);
        QApplication::sendEvent(QGuiApplication::focusObject(), &query);
        // The comparison respects case, so the village box ED does not match Ed. Ed6 does match
        // and is excluded by hand, which leaves Ed1 to Ed5.
        const bool numberBox = box->objectName().startsWith(QStringLiteral("Ed")) && box != form.Ed6;
        EXPECT_EQ(query.value(Qt::ImEnabled).toBool(), !numberBox) << box->objectName().toStdString();
    }
}

// ibus commits a composition into its box as the focus leaves it, then once more, a moment
// later, into the box that has the focus by then: that second commit is dropped. A composition
// of the new box's own commits as usual.
TEST_F(WindowTest, ACompositionLeftByTheFocusEndsInItsOwnBox)
{
    form.ED->setFocus();
    sendInputMethod(form.ED, s("光"));
    sendInputMethod(form.ED, {}, s("光")); // what Qt has the input method commit before the move
    // No posted event is delivered between the commit and this move. That is what ties the commit
    // to the focus's leaving; the next test lets the events run in between and expects the same
    // text to be kept.
    form.CB_city->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), form.CB_city);
    sendInputMethod(form.CB_city, {}, s("光")); // the same text again, into the box now focused
    EXPECT_EQ(form.ED->text(), s("光"));
    EXPECT_TRUE(form.CB_city->text().isEmpty()) << form.CB_city->text().toStdString();
    EXPECT_EQ(form.Ed6->text(), s("光村"));

    // This text is composed in the box before it is committed, unlike the repeated 光, so it is
    // taken and completed as usual.
    sendInputMethod(form.CB_city, s("臺北"));
    sendInputMethod(form.CB_city, {}, s("臺北"));
    EXPECT_EQ(form.CB_city->text(), s("臺北市"));
    EXPECT_EQ(form.Ed6->text(), s("臺北市光村"));
}

// The same text composed in the next box after Enter committed it in the box before: the
// clerk's own, kept (a village 中山 on the road 中山北路). Enter's commit came in an event of
// its own, not with the focus's leaving.
TEST_F(WindowTest, TheSameTextCommittedInTheNextBoxIsKept)
{
    form.ED->setFocus();
    sendInputMethod(form.ED, s("中山"));
    sendInputMethod(form.ED, {}, s("中山"));
    QCoreApplication::sendPostedEvents(); // the event loop turns before the Enter that moves on
    form.CB_Address->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), form.CB_Address);
    sendInputMethod(form.CB_Address, s("中山"));
    sendInputMethod(form.CB_Address, {}); // ibus hides the composition, then commits it
    // By now the composition has been emptied, so the box cannot rely on one still being open to
    // recognise the commit as its own.
    sendInputMethod(form.CB_Address, {}, s("中山"));
    EXPECT_EQ(form.CB_Address->text(), s("中山"));
    EXPECT_EQ(form.Ed6->text(), s("中山村中山"));
}

// A screen reader reads a box's text run by run of its attributes, and takes the nearest frame
// around a box for the box's window.
TEST_F(WindowTest, ScreenReadersReadEachTextWholeAndThePanelsAsPanes)
{
    form.ED->setText(s("玉田"));
    QAccessibleTextInterface* village = QAccessible::queryAccessibleInterface(form.ED)->textInterface();
    ASSERT_NE(village, nullptr);
    for (int offset : {0, 1}) {
        // Starting from -1 proves that the call filled in both ends. Either offset must report the
        // one run from 0 to 2; shorter runs would make a reader speak 玉田 in pieces.
        int start = -1;
        int end = -1;
        EXPECT_EQ(village->attributes(offset, &start, &end), QString());
        EXPECT_EQ(start, 0) << offset;
        EXPECT_EQ(end, 2) << offset;
    }
    EXPECT_EQ(village->text(0, village->characterCount()), s("玉田"));
    for (QWidget* panel : std::initializer_list<QWidget*>{form.Panel1, form.Panel2, form.Panel3, form.Panel4})
        EXPECT_EQ(QAccessible::queryAccessibleInterface(panel)->role(), QAccessible::Pane);
}

} // namespace
