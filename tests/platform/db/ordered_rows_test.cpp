// A copy in list order puts its rows in order itself: the rows and places it writes are the ones
// SQLite's sort of the same rows gives (db::shared::moveInListOrder), tie for tie.
#include "platform/db/reader/ordered_rows.h"
#include "platform/db/shared/list_positions.h"
#include "platform/db/shared/sqlite_functions.h"
#include "support/case_names.h"

#include <QStringList>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::PrintTo;

using Value = std::optional<std::string>;
using Row = std::array<Value, 3>; // city, district, name
// A stored row: its values and its place in the list order.
using StoredRow = std::pair<Row, std::int64_t>;

// These are the places of city and district in a Row. The name, at index 2, gives the list order
// and is not among them.
const std::vector<std::size_t> kGroupColumns = {0, 1};

struct OrderCase {
    const char* name;
    std::vector<Row> rows;
};

// Rows from a few values each, ties and nulls among them, in an order that repeats nothing.
std::vector<Row> manyRows(int count)
{
    // Several values differ only in letter case, width or a trailing blank, to bring about ties.
    // The lists allow 7 x 5 x 12 = 420 different rows, so 3000 rows must also hold many exact
    // repeats.
    const std::vector<Value> cities = {"A", "a", "A ", "B", "臺", "台", std::nullopt};
    const std::vector<Value> districts = {"01", "１", "02", "", std::nullopt};
    const std::vector<Value> names = {"中山路",     "中山路 ",   "中正路", "abc",        "ABC",  "Ａbc",
                                      "八德路１段", "八德路1段", "",       std::nullopt, "𡘙路", "三民路"};
    std::vector<Row> rows;
    std::uint32_t seed = 12345;
    // The seed is fixed and unsigned arithmetic wraps, so every run gets the same rows. The upper
    // bits are used because the low bits of such a generator repeat after a few steps.
    const auto next = [&seed](std::size_t size) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % size;
    };
    for (int i = 0; i < count; ++i)
        rows.push_back({cities[next(cities.size())], districts[next(districts.size())], names[next(names.size())]});
    return rows;
}

class StoredOrderTest : public ::testing::TestWithParam<OrderCase> {
protected:
    StoredOrderTest()
    {
        sqlite3_open(":memory:", &lite);
        // The tables name a collation SQLite does not have built in, so it must be registered on
        // this connection before they are created.
        db::shared::registerAccessFunctions(lite);
    }
    ~StoredOrderTest() override { sqlite3_close(lite); }

    void run(const std::string& sql)
    {
        ASSERT_EQ(sqlite3_exec(lite, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }

    // The rows as SQLite stores them after a sort in SQL.
    std::vector<StoredRow> sortedBySqlite(const std::vector<Row>& rows, bool grouped)
    {
        const std::string text = std::string(" text collate ") + db::shared::kTextCollation;
        run("create table staged (c" + text + ", d" + text + ", n" + text + ")");
        // The dot is part of the column's name, so the name has to be quoted wherever it is used.
        run("create table stored (c" + text + ", d" + text + ", n" + text + ", \"n.position\" integer)");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(lite, "insert into staged values (?, ?, ?)", -1, &insert, nullptr);
        for (const Row& row : rows) {
            for (int i = 0; i < 3; ++i) {
                // A missing value is bound as null and not as empty text, since the two are
                // separate cases here. SQLITE_STATIC makes no copy, which works because the rows
                // outlive the statement.
                if (row[i])
                    sqlite3_bind_text(insert, i + 1, row[i]->data(), int(row[i]->size()), SQLITE_STATIC);
                else
                    sqlite3_bind_null(insert, i + 1);
            }
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        db::shared::moveInListOrder(lite, "staged", "stored", {"c", "d", "n"}, "n",
                                    grouped ? QStringList{"c", "d"} : QStringList{});
        std::vector<StoredRow> stored;
        sqlite3_stmt* select = nullptr;
        // Ordering by rowid shows the rows as they were stored; sorting by a column would hide the
        // very order under test.
        sqlite3_prepare_v2(lite, "select c, d, n, \"n.position\" from stored order by rowid", -1, &select, nullptr);
        while (sqlite3_step(select) == SQLITE_ROW) {
            Row row;
            for (int i = 0; i < 3; ++i) {
                // SQLite gives a null pointer only for null, so empty text stays a value. The byte
                // count is asked for after the text, as it describes the text just fetched.
                if (const auto* value = sqlite3_column_text(select, i))
                    row[i] =
                        std::string(reinterpret_cast<const char*>(value), std::size_t(sqlite3_column_bytes(select, i)));
            }
            stored.emplace_back(row, sqlite3_column_int64(select, 3));
        }
        sqlite3_finalize(select);
        // The test calls this twice on one connection, and the second create table would fail if
        // the tables were still there.
        run("drop table staged");
        run("drop table stored");
        return stored;
    }

    sqlite3* lite = nullptr;
};

std::vector<StoredRow> sortedByTheCopy(const std::vector<Row>& rows, bool grouped)
{
    // The buffer takes single values and not rows, so every row has to add exactly three, nulls
    // included, or later values would slip into the wrong column.
    db::reader::RowBuffer buffer(3);
    for (const Row& row : rows) {
        for (const Value& value : row) {
            if (value)
                buffer.addValue(value->data(), value->size());
            else
                buffer.addNull();
        }
    }
    const db::reader::StoredOrder order =
        db::reader::storedOrder(buffer, 2, grouped ? kGroupColumns : std::vector<std::size_t>{});
    std::vector<StoredRow> stored;
    // The rows list gives source indexes in stored order, while positions are looked up by source
    // index. Rows {1, 0} with positions {2, 1} give source row 1 at place 1, then source row 0 at
    // place 2.
    for (const std::size_t index : order.rows)
        stored.emplace_back(rows[index], order.positions[index]);
    return stored;
}

TEST_P(StoredOrderTest, IsTheOrderOfSqlitesSort)
{
    const std::vector<Row>& rows = GetParam().rows;
    for (const bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "stored by city and district" : "stored in list order");
        const std::vector<StoredRow> expected = sortedBySqlite(rows, grouped);
        // A failed statement on the SQLite side would leave rows out, so the expectation is
        // checked for completeness before it is used.
        ASSERT_EQ(expected.size(), rows.size());
        EXPECT_EQ(sortedByTheCopy(rows, grouped), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StoredOrderTest,
    ::testing::Values(
        OrderCase{
            "NamesWhoseKeysTie",
            {{"A", "01", "abc"}, {"A", "01", "ABC"}, {"A", "01", "Ａbc"}, {"A", "01", "abc"}, {"A", "01", "中山路"}}},
        OrderCase{"GroupsEqualWhenFolded",
                  {{"a", "臺", "中正路"},
                   {"A ", "台", "中山路"},
                   {"A", "01", "三民路"},
                   {"b", "１", "八德路"},
                   {"B", "1", "八德路"},
                   {std::nullopt, "01", "中正路"},
                   {"A", std::nullopt, "三民路"}}},
        OrderCase{"NullAndEmptyNames",
                  {{"A", "01", std::nullopt},
                   {"A", "01", ""},
                   {"A", "01", " "},
                   {"A", "01", "a"},
                   {"A", "01", std::nullopt}}},
        OrderCase{"AnEmptyTable", {}}, OrderCase{"ThreeThousandRows", manyRows(3000)}),
    [](const ::testing::TestParamInfo<OrderCase>& param) { return std::string(param.param.name); });

} // namespace
