// The reference data's lookups on their own: registered, connected and read through the real
// driver, with no window.
#include "data/connection.h"
#include "data/lookups.h"
#include "platform/db/TDatabase.h"
#include "platform/db/TQuery.h"
#include "platform/db/TStringField.h"
#include "platform/db/database_error.h"
#include "platform/base/list_order.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

// The names of one column of a sample table, for the rows whose key column holds the key.
QStringList csvColumn(const QString& table, int column, int keyColumn = -1, const QString& key = {})
{
    QFile file(QStringLiteral(PROJECT1_FIXTURES "/sample-data/") + table);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << table.toStdString();
    QStringList names;
    file.readLine(); // header
    while (!file.atEnd()) {
        const QStringList row = QString::fromUtf8(file.readLine()).chopped(1).split(QLatin1Char(','));
        if (keyColumn < 0 || row.value(keyColumn) == key)
            names << row.value(column);
    }
    return names;
}

// The names as a list shows them.
QStringList inListOrder(QStringList names)
{
    base::listorder::sort(names);
    return names;
}

class ReferenceLookups : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = sandbox.file(QStringLiteral("program")).toUtf8();
        ASSERT_TRUE(QDir().mkpath(QString::fromUtf8(folder)));
        ASSERT_TRUE(QFile::copy(testsupport::fixture(QStringLiteral("small.mdb")), QString::fromUtf8(folder) + "/commondb1.mdb"));
        const reference::Registration registration = reference::registerDataSource(folder);
        ASSERT_EQ(registration.failure, QString());
        reference::connectDatabase(database, folder, registration);
        for (db::TStringField* field : {&cityno, &citynm})
            cities.addField(*field);
        for (db::TStringField* field : {&areacity, &areano, &areanm})
            districts.addField(*field);
        for (db::TStringField* field : {&roadcity, &roadarea, &roadnm})
            roads.addField(*field);
    }

    QStringList read(db::TQuery& query, const reference::Lookup& lookup, const QStringList& parameters)
    {
        reference::openLookup(query, lookup, parameters);
        reference::ReadNames names = reference::readShownNames(query, lookup);
        EXPECT_FALSE(names.failure);
        // The copies keep the rows in list order, each with its place in it.
        EXPECT_EQ(qsizetype(names.positions.size()), names.names.size());
        EXPECT_TRUE(std::is_sorted(names.positions.begin(), names.positions.end()));
        EXPECT_TRUE(std::all_of(names.positions.begin(), names.positions.end(), [](qint64 p) { return p > 0; }));
        return names.names;
    }

    testsupport::OdbcSandbox sandbox;
    QByteArray folder;
    db::TDatabase database{QStringLiteral("DB1")};
    db::TQuery cities{QStringLiteral("Qy1"), QStringLiteral("DB1")};
    db::TStringField cityno{QStringLiteral("Qy1cityno"), QStringLiteral("cityno"), 5};
    db::TStringField citynm{QStringLiteral("Qy1citynm"), QStringLiteral("citynm"), 14};
    db::TQuery districts{QStringLiteral("Qy2"), QStringLiteral("DB1")};
    db::TStringField areacity{QStringLiteral("Qy2cityno"), QStringLiteral("cityno"), 5};
    db::TStringField areano{QStringLiteral("Qy2areano"), QStringLiteral("areano"), 5};
    db::TStringField areanm{QStringLiteral("Qy2areanm"), QStringLiteral("areanm"), 14};
    db::TQuery roads{QStringLiteral("Qy3"), QStringLiteral("DB1")};
    db::TStringField roadcity{QStringLiteral("Qy3CITYNO"), QStringLiteral("CITYNO"), 4};
    db::TStringField roadarea{QStringLiteral("Qy3areano"), QStringLiteral("areano"), 5};
    db::TStringField roadnm{QStringLiteral("Qy3roadnm"), QStringLiteral("roadnm"), 30};
};

TEST_F(ReferenceLookups, ReadEachListByItsShownFieldWithTheBoxesTextsTrimmed)
{
    EXPECT_EQ(read(cities, reference::kCities, {}), inListOrder(csvColumn(QStringLiteral("city.csv"), 1)));
    const QStringList taipei = reference::districtParameters(s(" 臺北市　\t"));
    EXPECT_EQ(taipei, QStringList{s("臺北市　")}); // the full-width blank is text
    EXPECT_EQ(read(districts, reference::kDistricts, reference::districtParameters(s(" 臺北市 "))),
              inListOrder(csvColumn(QStringLiteral("block.csv"), 2, 0, QStringLiteral("A"))));
    EXPECT_EQ(reference::roadParameters(s("臺北市 "), s(" 中正區")), (QStringList{s("臺北市"), s("中正區"), s("臺北市")}));
    const QStringList zhongzheng = read(roads, reference::kRoads, reference::roadParameters(s("臺北市 "), s(" 中正區")));
    QStringList expected;
    const QStringList cityCodes = csvColumn(QStringLiteral("address-small.csv"), 1);
    const QStringList areaCodes = csvColumn(QStringLiteral("address-small.csv"), 2);
    const QStringList roadNames = csvColumn(QStringLiteral("address-small.csv"), 4);
    for (qsizetype row = 0; row < roadNames.size(); ++row)
        if (cityCodes[row] == QStringLiteral("A") && areaCodes[row] == QStringLiteral("01"))
            expected << roadNames[row];
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(zhongzheng, inListOrder(expected));
}

// Page by page or all at once, every road is read once; the last page is the short one.
TEST_F(ReferenceLookups, EveryNameReadInPagesIsEveryNameOnce)
{
    qint64 whole = 0;
    const QStringList all = reference::readEveryName(database.DatabaseName(), reference::kEveryRoad, whole, 1 << 20);
    EXPECT_EQ(all.size(), csvColumn(QStringLiteral("address-small.csv"), 4).size());
    QStringList paged;
    qint64 after = 0;
    for (int pages = 0; pages < 1000; ++pages) {
        const QStringList page = reference::readEveryName(database.DatabaseName(), reference::kEveryRoad, after, 97);
        paged << page;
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
    ASSERT_TRUE(names.failure);
    EXPECT_TRUE(names.names.isEmpty());
    try {
        std::rethrow_exception(names.failure);
    } catch (const db::EDatabaseError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Qy9: Field 'citynm' not found"));
    }
}

} // namespace
