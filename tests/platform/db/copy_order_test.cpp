// A copy kept in list order is stored by the columns its lookup selects by, each compared as its
// type compares: text by the engine's collation, a number as a number.
#include "platform/db/TDatabase.h"
#include "platform/db/TQuery.h"
#include "platform/db/TStringField.h"
#include "platform/db/engine_queries.h"
#include "support/case_names.h"
#include "support/fixtures.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Failures show text, not bytes.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using testsupport::PrintTo;

struct ShapeCase {
    const char* name;
    QStringList indexColumns;
    QStringList storedNames; // the districts' names in the order the copy stores them
    std::vector<qint64> places; // their places in the list order
};

class CopyOrder : public ::testing::TestWithParam<ShapeCase> {};

// variant-schema.mdb's block: 礁溪鄉 (city G, 36000 people) before 中正區 (city A, 160000).
TEST_P(CopyOrder, StoresTheRowsByTheSelectingColumnsThenInListOrder)
{
    const ShapeCase& c = GetParam();
    testsupport::OdbcSandbox sandbox;
    sandbox.writeDataSource(testsupport::kDataSource,
                            sandbox.copyFixture(QStringLiteral("variant-schema.mdb"), QStringLiteral("commondb1.mdb")));
    db::TDatabase database(QStringLiteral("DB1"));
    database.setAliasName(testsupport::kDataSource);
    database.indexCopy(QStringLiteral("block"), c.indexColumns);
    database.orderCopy(QStringLiteral("block"), QStringLiteral("AREANM"));
    db::TQuery query(QStringLiteral("Qy2"), QStringLiteral("DB1"));
    db::TStringField name(QStringLiteral("Qy2areanm"), QStringLiteral("AREANM"), 14);
    query.addField(name);
    query.setSql(QStringLiteral("select * from block"));
    query.open();
    QStringList names;
    std::vector<qint64> places;
    query.readToEnd(name, names, places);
    EXPECT_EQ(names, c.storedNames);
    EXPECT_EQ(places, c.places);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, CopyOrder,
    ::testing::Values(ShapeCase{"InListOrder", {}, {"中正區", "礁溪鄉"}, {1, 2}},
                      ShapeCase{"ByATextColumn", {"CITYNO"}, {"中正區", "礁溪鄉"}, {1, 2}},
                      ShapeCase{"ByANumberNotItsDigits", {"POP"}, {"礁溪鄉", "中正區"}, {2, 1}},
                      ShapeCase{"ByTextThenNumber", {"CITYNO", "POP"}, {"中正區", "礁溪鄉"}, {1, 2}}),
    [](const ::testing::TestParamInfo<ShapeCase>& param) { return std::string(param.param.name); });

} // namespace
