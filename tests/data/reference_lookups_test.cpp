// The reference data's lookups on their own: registered, connected and read through the real
// driver, with no window.
#include "data/connection.h"
#include "data/lookups.h"
#include "platform/base/list_order.h"
#include "platform/db/TDatabase.h"
#include "platform/db/TQuery.h"
#include "platform/db/TStringField.h"
#include "platform/db/database_error.h"
#include "support/declared_query.h"
#include "support/fixtures.h"
#include "support/sample_data.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include <gtest/gtest.h>

namespace {

using testsupport::DeclaredQuery;
using testsupport::s;

// The names as a list shows them.
QStringList inListOrder(QStringList names)
{
    // Sorting works in place on the by-value copy, so the caller's own list keeps its order.
    base::listorder::sort(names);
    return names;
}

// Gives each test its own program folder, holding small.mdb under the name commondb1.mdb,
// registered and connected before the body runs. The ASSERTs in SetUp are fatal, so a failed copy
// or registration skips the test body.
class ReferenceLookups : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = sandbox.file(QStringLiteral("program")).toUtf8();
        ASSERT_TRUE(QDir().mkpath(QString::fromUtf8(folder)));
        ASSERT_TRUE(QFile::copy(testsupport::fixture(QStringLiteral("small.mdb")),
                                QString::fromUtf8(folder) + "/commondb1.mdb"));
        const reference::Registration registration = reference::registerDataSource(folder);
        ASSERT_EQ(registration.failure, QString());
        reference::connectDatabase(database, folder, registration);
    }

    // Passes the parameters on untrimmed, so a test that wants the trimming must build them with
    // districtParameters or roadParameters. The checks are EXPECTs: after a failure the names read
    // so far are still returned for comparison.
    QStringList read(db::TQuery& query, const reference::Lookup& lookup, const QStringList& parameters)
    {
        reference::openLookup(query, lookup, parameters);
        reference::ReadNames names = reference::readShownNames(query, lookup);
        EXPECT_FALSE(names.failure);
        // The copies keep the rows in list order, each with its place in it.
        EXPECT_EQ(qsizetype(names.positions.size()), names.names.size());
        // Equal neighbours pass (1, 1, 2 is sorted), and so does an empty list; only a step
        // backwards fails.
        EXPECT_TRUE(std::is_sorted(names.positions.begin(), names.positions.end()));
        EXPECT_TRUE(std::all_of(names.positions.begin(), names.positions.end(), [](qint64 p) { return p > 0; }));
        return names.names;
    }

    // Declaration order matters: members are destroyed in reverse, so the queries go before the
    // database, and the sandbox with its files goes last.
    testsupport::OdbcSandbox sandbox;
    QByteArray folder;
    db::TDatabase database{QStringLiteral("DB1")};
    DeclaredQuery declaredCities{QStringLiteral("Qy1"), reference::kCityFields};
    DeclaredQuery declaredDistricts{QStringLiteral("Qy2"), reference::kDistrictFields};
    DeclaredQuery declaredRoads{QStringLiteral("Qy3"), reference::kRoadFields};
    db::TQuery& cities = declaredCities.query;
    db::TQuery& districts = declaredDistricts.query;
    db::TQuery& roads = declaredRoads.query;
};

TEST_F(ReferenceLookups, ReadEachListByItsShownFieldWithTheBoxesTextsTrimmed)
{
    EXPECT_EQ(read(cities, reference::kCities, {}),
              inListOrder(testsupport::sampleColumn(QStringLiteral("city.csv"), 1)));
    // The leading space and the tab go, but U+3000 stays. QString::trimmed() would drop that too,
    // as Qt counts it as a space.
    const QStringList taipei = reference::districtParameters(s(" 臺北市　\t"));
    EXPECT_EQ(taipei, QStringList{s("臺北市　")}); // the full-width blank is text
    EXPECT_EQ(read(districts, reference::kDistricts, reference::districtParameters(s(" 臺北市 "))),
              inListOrder(testsupport::sampleColumn(QStringLiteral("block.csv"), 2, 0, QStringLiteral("A"))));
    // The city is given twice, around the district; a hand-made parameter list must keep these
    // three in this order.
    EXPECT_EQ(reference::roadParameters(s("臺北市 "), s(" 中正區")),
              (QStringList{s("臺北市"), s("中正區"), s("臺北市")}));
    const QStringList zhongzheng =
        read(roads, reference::kRoads, reference::roadParameters(s("臺北市 "), s(" 中正區")));
    QStringList expected;
    // The three columns are matched by row index, so a row counts only when its city code is A and
    // its district code 01.
    const QStringList cityCodes = testsupport::sampleColumn(QStringLiteral("address-small.csv"), 1);
    const QStringList areaCodes = testsupport::sampleColumn(QStringLiteral("address-small.csv"), 2);
    const QStringList roadNames = testsupport::sampleColumn(QStringLiteral("address-small.csv"), 4);
    for (qsizetype row = 0; row < roadNames.size(); ++row)
        if (cityCodes[row] == QStringLiteral("A") && areaCodes[row] == QStringLiteral("01"))
            expected << roadNames[row];
    // Without this, an empty expectation would agree with a lookup that found nothing.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(zhongzheng, inListOrder(expected));
}

// Each list is one call with the boxes' texts as they stand: the same names as its pieces give.
TEST_F(ReferenceLookups, EachListIsOneCallWithTheBoxesTexts)
{
    const auto names = [](reference::ReadNames read) {
        EXPECT_FALSE(read.failure);
        return read.names;
    };
    // Both sides use the same query and C++ leaves open which runs first, so each has to open it
    // for itself.
    EXPECT_EQ(names(reference::lookUpCities(cities)), read(cities, reference::kCities, {}));
    const QStringList taipei = read(districts, reference::kDistricts, {s("臺北市")});
    ASSERT_FALSE(taipei.isEmpty());
    EXPECT_EQ(names(reference::lookUpDistricts(districts, s(" 臺北市\t"))), taipei);
    EXPECT_EQ(names(reference::lookUpDistricts(districts, s("臺北市　"))),
              QStringList()); // the full-width blank is text
    const QStringList zhongzheng = read(roads, reference::kRoads, {s("臺北市"), s("中正區"), s("臺北市")});
    ASSERT_FALSE(zhongzheng.isEmpty());
    EXPECT_EQ(names(reference::lookUpRoads(roads, s("臺北市 "), s(" 中正區"))), zhongzheng);
    // An empty district is no failure, just a list without names.
    EXPECT_EQ(names(reference::lookUpRoads(roads, s("臺北市"), QString())), QStringList());
}

// Page by page or all at once, every road is read once; the last page is the short one.
TEST_F(ReferenceLookups, EveryNameReadInPagesIsEveryNameOnce)
{
    // Passed by reference as the place to read on from: it starts at 0 and the call moves it
    // forward.
    qint64 whole = 0;
    const QStringList all = reference::readEveryName(database.databaseName(), reference::kEveryRoad, whole, 1 << 20);
    EXPECT_EQ(all.size(), testsupport::sampleColumn(QStringLiteral("address-small.csv"), 4).size());
    QStringList paged;
    qint64 after = 0;
    // The bound ends the test if the place never advances and full pages keep coming.
    for (int pages = 0; pages < 1000; ++pages) {
        const QStringList page = reference::readEveryName(database.databaseName(), reference::kEveryRoad, after, 97);
        paged << page;
        // With 200 roads the pages would hold 97, 97 and 6; with 194 a third, empty page ends the
        // loop.
        if (page.size() < 97)
            break;
    }
    EXPECT_EQ(paged, all);
    EXPECT_EQ(after, whole);
}

TEST_F(ReferenceLookups, AQueryWithoutTheShownFieldFailsWithTheEnginesMessage)
{
    db::TQuery bare{QStringLiteral("Qy9"), QStringLiteral("DB1")};
    db::TStringField only{QStringLiteral("Qy9cityno"), QStringLiteral("cityno"), 5};
    bare.addField(only);
    reference::openLookup(bare, reference::kCities, {});
    const reference::ReadNames names = reference::readShownNames(bare, reference::kCities);
    // Fatal, because rethrowing a null exception_ptr is undefined behaviour.
    ASSERT_TRUE(names.failure);
    EXPECT_TRUE(names.names.isEmpty());
    try {
        std::rethrow_exception(names.failure);
    } catch (const db::EDatabaseError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Qy9: Field 'citynm' not found"));
    }
}

} // namespace
