// The city, district and road lists, each narrowed by the box above it.
#include "data/list_helpers.h"
#include "platform/controls/errorbox.h"
#include "support/case_names.h"
#include "support/form_fixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <string>

using testsupport::FormFixture;
using testsupport::typeText;

namespace {

using listhelpers::entries;
using listhelpers::pick;
using listhelpers::s;
using testsupport::PrintTo;

// Each test gets a new object of this class, so each starts with its own window on its own
// fixture, and nothing typed or picked carries over to the next test.
class LookupTest : public ::testing::Test {
protected:
    // GoogleTest constructs the class without arguments, so the plain LookupTest cases run on
    // small.mdb; a derived class passes another database name up.
    explicit LookupTest(const QString& database = QStringLiteral("small.mdb")) : fixture(database) {}
    FormFixture fixture;
    // Must stay declared after fixture: members are initialised in declaration order, and this
    // reference comes from the finished fixture.
    TForm1& form = fixture.form();
    // The texts of the error boxes recorded so far, in one list. The tests join them into the
    // failure message, so an unexpected error shows its own words.
    QStringList errors() { return fixture.boxes().texts(); }
};

// Checks the state before any input: the city list is filled on opening, but no city is chosen, so
// both lower lists and the address line are still empty.
TEST_F(LookupTest, StartsWithTheCitiesInStrokeOrder)
{
    const QStringList cities = entries(*form.CB_city);
    ASSERT_EQ(cities.size(), 22);
    // 宜 (8 strokes) comes before 南 (9), 南 before 屏 (9, later), 臺 (14) before 澎 (15), 金 (8) before 南.
    EXPECT_LT(cities.indexOf(s("宜蘭縣")), cities.indexOf(s("南投縣")));
    EXPECT_LT(cities.indexOf(s("金門縣")), cities.indexOf(s("南投縣")));
    EXPECT_LT(cities.indexOf(s("臺北市")), cities.indexOf(s("澎湖縣")));
    EXPECT_LT(cities.indexOf(s("新北市")), cities.indexOf(s("臺北市")));
    EXPECT_TRUE(form.CB_city->text().isEmpty());
    EXPECT_EQ(form.CB_Block->count(), 0);
    EXPECT_EQ(form.CB_Address->count(), 0);
    EXPECT_TRUE(form.Ed6->text().isEmpty());
    EXPECT_TRUE(errors().isEmpty()) << errors().join('|').toStdString();
}

// Plants an old district and an old road first, so that the emptied boxes prove the pick cleared
// them and not that they had been empty from the start.
TEST_F(LookupTest, PickingACityFillsItsDistrictsAndEmptiesTheBoxesBelow)
{
    form.CB_Block->setText(s("舊區"));
    form.CB_Address->addSorted(s("舊路"));
    form.CB_Address->setText(s("舊路"));
    form.Ed3->setText(QStringLiteral("122"));
    pick(*form.CB_city, s("臺北市"));
    EXPECT_EQ(form.CB_Block->count(), 12);
    EXPECT_TRUE(entries(*form.CB_Block).contains(s("中正區")));
    EXPECT_TRUE(form.CB_Block->text().isEmpty());
    EXPECT_TRUE(form.CB_Address->text().isEmpty());
    EXPECT_EQ(form.CB_Address->count(), 0);
    // The line is rebuilt from what is left after the clearing: the city and the number 122, which
    // gains 號. Neither 舊區 nor 舊路 may appear in it.
    EXPECT_EQ(form.Ed6->text(), s("臺北市122號"));
    EXPECT_TRUE(errors().isEmpty()) << errors().join('|').toStdString();
}

// Both cities have a district named 中正區, with 105 roads in one and 40 in the other. A road lookup
// by district name alone would mix them, so the count and the missing 八德路１段 show that the city
// takes part in it.
TEST_F(LookupTest, PickingADistrictFillsTheRoadsOfThatCityOnly)
{
    pick(*form.CB_city, s("臺北市"));
    pick(*form.CB_Block, s("中正區"));
    EXPECT_EQ(form.CB_Address->count(), 105);
    EXPECT_TRUE(entries(*form.CB_Address).contains(s("八德路１段")));
    EXPECT_EQ(form.Ed6->text(), s("臺北市中正區"));

    pick(*form.CB_city, s("基隆市"));
    pick(*form.CB_Block, s("中正區"));
    EXPECT_EQ(form.CB_Address->count(), 40);
    EXPECT_FALSE(entries(*form.CB_Address).contains(s("八德路１段")));
    // Takes whichever road comes first, so the expected line follows from the list and not from a
    // fixed name.
    pick(*form.CB_Address, form.CB_Address->itemText(0));
    EXPECT_EQ(form.Ed6->text(), s("基隆市中正區") + form.CB_Address->itemText(0));
}

// One typed character is enough: the box completes 宜 to 宜蘭縣 and the completed name is looked up
// without Enter or a change of focus. The district box then does the same for the roads.
TEST_F(LookupTest, TypingCompletesAndLooksUpAtOnce)
{
    typeText(form.CB_city, s("宜"));
    EXPECT_EQ(form.CB_city->text(), s("宜蘭縣"));
    EXPECT_TRUE(entries(*form.CB_Block).contains(s("礁溪鄉")));
    form.CB_Block->setFocus();
    typeText(form.CB_Block, s("礁"));
    EXPECT_EQ(form.CB_Block->text(), s("礁溪鄉"));
    EXPECT_TRUE(entries(*form.CB_Address).contains(s("中山路２段")));
    EXPECT_EQ(form.Ed6->text(), s("宜蘭縣礁溪鄉"));

    form.CB_city->setFocus(); // selects the whole text: the next character replaces it
    typeText(form.CB_city, s("火"));
    // No city completes 火, so the text stays as typed. It still counts as a change: both lists are
    // emptied and the address line shows the bare character.
    EXPECT_EQ(form.CB_city->text(), s("火"));
    EXPECT_EQ(form.CB_Block->count(), 0);
    EXPECT_EQ(form.CB_Address->count(), 0);
    EXPECT_EQ(form.Ed6->text(), s("火"));
    EXPECT_TRUE(errors().isEmpty()) << errors().join('|').toStdString();
}

TEST_F(LookupTest, AnArrowKeyPicksTheNextEntry)
{
    // The spy has to exist before the key press to record it. Exactly one signal is expected, so
    // one key press does not run the lookup twice.
    QSignalSpy changes(form.CB_city, &vcl::TComboBox::changed);
    QTest::keyClick(form.CB_city, Qt::Key_Down);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(form.CB_city->text(), form.CB_city->itemText(0));
    EXPECT_GT(form.CB_Block->count(), 0);
    EXPECT_EQ(form.Ed6->text(), form.CB_city->itemText(0));
}

// After an edit, completing back to the entry that was current still looks it up.
TEST_F(LookupTest, CompletingBackAfterAnEditLooksUpAgain)
{
    typeText(form.CB_city, s("新"));
    ASSERT_EQ(form.CB_city->text(), s("新北市"));
    ASSERT_EQ(form.CB_Block->count(), 29);
    QTest::keyClick(form.CB_city, Qt::Key_Delete); // the completed part goes
    EXPECT_EQ(form.CB_city->text(), s("新"));
    // The shortened text 新 names no city, so the districts of 新北市 must go, although that entry was
    // the current one a moment ago.
    EXPECT_EQ(form.CB_Block->count(), 0);
    // The text becomes 新北 and completes to 新北市 again. A lookup that was skipped because the entry
    // is the same as before would leave the list empty here instead of with 29 districts.
    typeText(form.CB_city, s("北"));
    EXPECT_EQ(form.CB_city->text(), s("新北市"));
    EXPECT_EQ(form.CB_Block->count(), 29);
    EXPECT_EQ(form.Ed6->text(), s("新北市"));
}

TEST_F(LookupTest, BackspaceInTheEmptyCityBoxEmptiesBothLists)
{
    pick(*form.CB_city, s("臺北市"));
    // The program empties the text, so the Backspace below has no character to delete. The key
    // must still end with both lists empty, with no leftovers from 臺北市.
    form.CB_city->setText(QString());
    form.CB_city->setFocus();
    QTest::keyClick(form.CB_city, Qt::Key_Backspace);
    EXPECT_EQ(form.CB_Block->count(), 0);
    EXPECT_EQ(form.CB_Address->count(), 0);
    EXPECT_TRUE(errors().isEmpty()) << errors().join('|').toStdString();
}

TEST_F(LookupTest, TypedQuotesAndSemicolonsAreOnlyValues)
{
    // Text that would change a statement if it were joined into one. Between quotes the first
    // gives '' or ''='', which is true for every row, and % would match any name in a LIKE. Each
    // must find no city, so the district list stays empty.
    for (const char* typed : {"' or ''='", "臺北市' --", "x; drop table city", "\"", "%"}) {
        form.CB_city->setFocus();
        typeText(form.CB_city, s(typed));
        EXPECT_EQ(form.CB_Block->count(), 0) << typed;
    }
    // An ordinary pick afterwards still finds 12 districts, so the typed statements had no effect
    // on the tables.
    pick(*form.CB_city, s("臺北市"));
    EXPECT_EQ(form.CB_Block->count(), 12);
    EXPECT_TRUE(errors().isEmpty()) << errors().join('|').toStdString();
}

// 臺北市 has 12 districts and the list takes 3. The fourth insert fails, which ends the refill with
// one error; the three entries already added stay.
TEST_F(LookupTest, AListThatCannotTakeAnotherEntryStopsTheRefill)
{
    form.CB_Block->setCapacity(3);
    pick(*form.CB_city, s("臺北市"));
    EXPECT_EQ(errors(), QStringList{s("Unable to insert a line.")});
    EXPECT_EQ(form.CB_Block->count(), 3);
    EXPECT_TRUE(form.Ed6->text().isEmpty()) << "the handler stopped before the address line";
    testsupport::typeText(form.ED, QString()); // the window stays usable
    form.ED->setText(s("玉田"));
    // The next change rebuilds the address line, now with the picked city, which the stopped
    // handler had not written yet.
    EXPECT_EQ(form.Ed6->text(), s("臺北市玉田村"));
}

TEST_F(LookupTest, TheWaitPointerShowsWhileAStatementRunsAndReturnsAfter)
{
    QTest::qWait(200); // the city list at start has had its wait pointer
    EXPECT_FALSE(form.waitPointerShown());
    pick(*form.CB_city, s("臺北市"));
    // The pointer outlasts the pick itself: it is still shown when the call returns and goes
    // during the wait below, while events are processed.
    EXPECT_TRUE(form.waitPointerShown());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QTest::qWait(200);
    EXPECT_FALSE(form.waitPointerShown());
    // Qt keeps override cursors on a stack, and a null result means the stack is empty. A second
    // set without its restore would show up here.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Runs the same window and helpers on a database of unusual names: trailing blanks, apostrophes,
// nulls, repeats and mixed letter case.
class EdgeValuesTest : public LookupTest {
protected:
    EdgeValuesTest() : LookupTest(QStringLiteral("edge-values.mdb")) {}
};

TEST_F(EdgeValuesTest, ListsNamesAsStoredAndLooksThemUpTrimmed)
{
    const QStringList cities = entries(*form.CB_city);
    EXPECT_TRUE(cities.contains(s("新港市  "))) << "listed with its trailing blanks";
    EXPECT_TRUE(cities.contains(s("O'Brien市")));
    EXPECT_TRUE(cities.contains(QString())) << "a null name reads as empty";

    pick(*form.CB_city, s("O'Brien市"));
    // The apostrophe has to survive each level: the city name finds this district, and the
    // district name below finds its road.
    EXPECT_EQ(entries(*form.CB_Block), QStringList{s("O'Neil區")});
    pick(*form.CB_Block, s("O'Neil區"));
    EXPECT_EQ(entries(*form.CB_Address), QStringList{s("O'Connell路")});

    pick(*form.CB_city, s("新港市  "));
    // The box keeps the two trailing blanks, which pick() checks, while the address line shows the
    // name without them.
    EXPECT_EQ(form.Ed6->text(), s("新港市"));
    EXPECT_TRUE(errors().isEmpty()) << errors().join('|').toStdString();
}

TEST_F(EdgeValuesTest, EqualRoadNamesAreAllListedAndLetterCaseDoesNotMatter)
{
    form.CB_city->setFocus();
    typeText(form.CB_city, s("ab1"));
    EXPECT_EQ(form.CB_city->text(), s("ab1"));
    EXPECT_EQ(entries(*form.CB_Block), (QStringList{s("CD1"), s("cd2")}));
    form.CB_Block->setFocus();
    // The list holds CD1 but cd1 is typed. The roads below are found all the same, so the match
    // ignores letter case.
    typeText(form.CB_Block, s("cd1"));
    const QStringList roads = entries(*form.CB_Address);
    // Two rows with the same name give two entries; filling the list must not drop repeats.
    EXPECT_EQ(roads.count(s("重複路")), 2);
    EXPECT_TRUE(roads.contains(s("長長長長長長長長長長長長長長長長長長長路"))) << "a 40-byte name whole";
    EXPECT_TRUE(roads.contains(s("Main St")));
}

// AB2 has a district with an empty name and one with none; the Access driver reads both as
// null, which equals no name, so the road lookup after a change of city finds nothing.
TEST_F(EdgeValuesTest, UnnamedDistrictsAreListedEmptyAndMatchNoName)
{
    pick(*form.CB_city, s("AB2"));
    // A null QString equals an empty one, so this checks that both rows are listed, whichever way
    // their names were stored.
    EXPECT_EQ(entries(*form.CB_Block), (QStringList{QString(), QString()}));
    EXPECT_TRUE(form.CB_Block->text().isEmpty());
    EXPECT_EQ(form.CB_Address->count(), 0);
    EXPECT_TRUE(errors().isEmpty()) << errors().join('|').toStdString();
}

// One row of the failure table. The district decides which lookup is meant to fail: null means the
// district list (Qy2), a name means the road list (Qy3).
struct FailureCase {
    const char* name;
    const char* database;
    const char* city; // picked first
    const char* district; // then typed, when set
    const char* message; // part of the one error shown
};

// The window is built inside the test and not as a member, because its database comes from the
// parameter.
class LookupFailureTest : public ::testing::TestWithParam<FailureCase> {};

// A failed open leaves the box it was to refill with its old list and text, and the address
// line as it was; the error is shown once and the window stays usable.
TEST_P(LookupFailureTest, KeepsTheOldListAndShowsTheErrorOnce)
{
    const FailureCase& c = GetParam();
    FormFixture fixture(QString::fromLatin1(c.database));
    TForm1& form = fixture.form();
    vcl::TComboBox& failing = c.district ? *form.CB_Address : *form.CB_Block;
    // Gives the box that should fail some content of its own, so the checks below can tell "left
    // alone" from "emptied".
    failing.addSorted(s("舊的"));
    failing.setText(s("舊的"));
    form.Ed3->setText(QStringLiteral("9"));
    // Taken before any city or district is set. A rebuilt line would contain those names, so
    // equality at the end shows that the failed lookup stopped before the address line.
    const QString lineBefore = form.Ed6->text();

    if (c.district) {
        // The names set by the program, then one user edit that trimming takes away again.
        form.CB_city->setText(s(c.city));
        form.CB_Block->setText(s(c.district));
        form.CB_Block->setFocus();
        // Focus selects the whole text, and End drops that selection. Without it the blank would
        // replace the district name instead of being added after it.
        QTest::keyClick(form.CB_Block, Qt::Key_End);
        typeText(form.CB_Block, QStringLiteral(" "));
    } else {
        pick(*form.CB_city, s(c.city));
    }
    // Asserts, because the next check reads element 0; the exact size also shows that the error
    // came up once.
    ASSERT_EQ(fixture.boxes().boxes().size(), 1u) << fixture.boxes().texts().join('|').toStdString();
    EXPECT_TRUE(fixture.boxes().boxes()[0].text.contains(s(c.message)))
        << fixture.boxes().boxes()[0].text.toStdString();
    EXPECT_EQ(entries(failing), QStringList{s("舊的")});
    EXPECT_EQ(failing.text(), s("舊的"));
    EXPECT_EQ(form.Ed6->text(), lineBefore);
    form.ED->setText(s("玉田"));
    EXPECT_TRUE(form.Ed6->text().contains(s("玉田村")));
}

// The name of each case becomes part of the test's name, so it must be unique and made of letters
// and digits. The messages are matched in part, which leaves room for the driver's own wording
// after the prefix.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, LookupFailureTest,
    ::testing::Values(
        FailureCase{"DuplicateCity", "duplicate-names.mdb", "臺北市", nullptr, "Qy2: "},
        FailureCase{"DuplicateDistrict", "duplicate-names.mdb", "新北市", "板橋區", "Qy3: "},
        FailureCase{"MissingCodeno", "missing-codeno.mdb", "臺北市", nullptr, "Qy2: Field 'codeno' not found"},
        FailureCase{"MissingRoadno", "missing-roadno.mdb", "臺北市", "中正區", "Qy3: Field 'roadno' not found"},
        FailureCase{"NoAddressTable", "no-address-table.mdb", "臺北市", "中正區", "Qy3: "}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

// mdbtools reads a file cut short without an error, up to where it ends; the table's own row
// count shows the copy is a part, and the lookup fails instead of listing a part.
// Files whose damage only the driver meets: the tables it cannot read whole fail their lookup
// at every use, naming the table, the data source and the file; a list is never shorter than
// the file's own without a message.
struct DamagedTable {
    const char* name;
    const char* fixture;
    // Changes the file's bytes in place, after they are read from the whole fixture and before the
    // copy is written, so the fixture itself is not touched.
    std::function<void(QByteArray&)> damage;
    const char* reason; // %1 the file
};

class DamagedTableTest : public ::testing::TestWithParam<DamagedTable> {};

TEST_P(DamagedTableTest, FailsItsLookupEveryTimeAndTheWindowStaysUsable)
{
    const DamagedTable& c = GetParam();
    testsupport::FormOptions options;
    options.database.clear();
    // Writes the damaged copy into the sandbox under the name the window opens. Capturing c by
    // reference is fine, since the parameter outlives the test body, and both files are closed
    // when the function returns.
    options.prepare = [&c](testsupport::OdbcSandbox& sandbox) {
        QFile whole(testsupport::fixture(QString::fromLatin1(c.fixture)));
        QFile damaged(sandbox.file(QStringLiteral("commondb1.mdb")));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly) && damaged.open(QIODevice::WriteOnly));
        QByteArray bytes = whole.readAll();
        c.damage(bytes);
        damaged.write(bytes);
    };
    FormFixture fixture(options);
    TForm1& form = fixture.form();
    // The damage must not reach the city table: the window opens without an error and lists all 22
    // cities.
    EXPECT_TRUE(fixture.boxes().boxes().empty()) << fixture.boxes().texts().join('|').toStdString();
    EXPECT_EQ(form.CB_city->count(), 22);
    const QString file = fixture.sandbox().file(QStringLiteral("commondb1.mdb"));
    // Picks the same city twice. A new box is expected each time, one after the first pick and two
    // after the second, so a failed lookup is not remembered as an empty result. Picking a city
    // already runs the road lookup, so no district is needed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        pick(*form.CB_city, s("臺北市"));
        ASSERT_EQ(fixture.boxes().boxes().size(), size_t(attempt + 1));
        EXPECT_EQ(fixture.boxes().boxes().back().text.toStdString(),
                  vcl::errorBoxText(
                      QStringLiteral("Qy3: Cannot read table 'address' of data source '6693ddfc' (%1): ").arg(file)
                      + s(c.reason))
                      .toStdString());
        EXPECT_EQ(form.CB_Address->count(), 0);
    }
    EXPECT_FALSE(form.CB_Block->count() == 0) << "the districts were read whole";
}

// The cases damage the file in whole pages of this size; 73 pages are 299008 bytes.
constexpr qsizetype kPage = 4096;

// Cutting or zeroing the last page of small.mdb loses the same 57 rows (1648 - 1591). The zeroed
// copy keeps its full length, so the loss cannot be seen from the file size, only by comparing the
// rows read with the table's own count.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedTableTest,
    ::testing::Values(DamagedTable{"CutAtAPageBoundary", "commondb1.mdb", [](QByteArray& b) { b.truncate(73 * kPage); },
                                   "the table is damaged: 2822 of its 43520 rows can be read"},
                      DamagedTable{"LastPageCut", "small.mdb", [](QByteArray& b) { b.chop(kPage); },
                                   "the table is damaged: 1591 of its 1648 rows can be read"},
                      DamagedTable{"LastPageZeroed", "small.mdb",
                                   [](QByteArray& b) { b.replace(b.size() - kPage, kPage, QByteArray(kPage, '\0')); },
                                   "the table is damaged: 1591 of its 1648 rows can be read"}),
    [](const ::testing::TestParamInfo<DamagedTable>& param) { return std::string(param.param.name); });

// No cities is a valid result, not an error: the list is empty, no box appears, and the focus
// still goes to the city box.
TEST(EmptyCityTable, GivesAnEmptyListAndTheFocusStillMoves)
{
    FormFixture fixture(QStringLiteral("empty-city.mdb"));
    EXPECT_EQ(fixture.form().CB_city->count(), 0);
    EXPECT_EQ(QApplication::focusWidget(), fixture.form().CB_city);
    EXPECT_TRUE(fixture.boxes().boxes().empty());
}

// Unlike an empty table, a failed city list also ends the start-up before the city box gets the
// focus, so the focus is on Button1.
TEST(NumericCityCode, FailsTheCityListWithTheTypeMismatch)
{
    FormFixture fixture(QStringLiteral("numeric-cityno.mdb"));
    ASSERT_EQ(fixture.boxes().boxes().size(), 1u);
    EXPECT_TRUE(fixture.boxes().boxes()[0].text.startsWith(
        QStringLiteral("Qy1: Type mismatch for field 'cityno', expecting: String actual: ")));
    EXPECT_EQ(fixture.form().CB_city->count(), 0);
    EXPECT_EQ(QApplication::focusWidget(), fixture.form().Button1) << "the window chose its first tab stop";
}

} // namespace
