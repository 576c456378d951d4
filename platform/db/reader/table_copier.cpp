// One table's copy, from the driver's rows to the statement database's table.
#include "platform/db/reader/table_copier.h"

#include "platform/db/engine.h"
#include "platform/db/reader/driver_rows.h"
#include "platform/db/reader/ordered_rows.h"
#include "platform/db/reader/sqlite_copy.h"
#include "platform/db/reader/stored_row_count.h"
#include "platform/db/shared/database_error.h"
#include "platform/db/shared/list_positions.h"

#include <QByteArray>
#include <QStringList>

#include <sql.h>
#include <sqlite3.h>

#include <atomic>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace db::reader {

using namespace db::shared;
namespace {

// Values come in pieces of this size. It is small on purpose: the names of most places fit in
// one piece, and the longer ones take the same path a long memo would, every day.
constexpr std::size_t kValueChunk = 32;
constexpr int kRowsPerBusyReport = 1000;

std::atomic<long> fetched{0};

// One row after another from the driver. Values are read into buffers that keep their room from
// row to row: allocating and copying each value cost as much as the insert itself.
// Where a file is cut short or a page lost, the driver hands out rows of nulls: they are not
// counted as read. Reading stops past the stored count, so no damage can make it endless.
class RowReader {
public:
    RowReader(SQLHSTMT statement, std::size_t columns, long stored)
        : statement_(statement), stored_(stored), buffer_(kValueChunk), values_(columns), read_(columns)
    {
    }

    // The next row that holds a value; false after the last one.
    bool next()
    {
        for (;;) {
            const SQLRETURN rc = SQLFetch(statement_);
            fetched.fetch_add(1, std::memory_order_relaxed);
            if (rc == SQL_NO_DATA)
                return false;
            if (!SQL_SUCCEEDED(rc))
                throw readError(statement_);
            ++row_;
            if (stored_ >= 0 && row_ > stored_)
                throw EDatabaseError(
                    QStringLiteral("the table is damaged: it holds more rows than its %1").arg(stored_));
            if (row_ % kRowsPerBusyReport == 0)
                Engine::reportBusy();
            if (readValues()) {
                ++readable_;
                return true;
            }
        }
    }

    std::size_t columns() const { return values_.size(); }
    bool isNull(std::size_t column) const { return read_[column] == ValueRead::Null; }
    const QByteArray& value(std::size_t column) const { return values_[column]; }
    long readable() const { return readable_; }

private:
    // False where every value is a null.
    bool readValues()
    {
        bool allNull = true;
        for (std::size_t i = 0; i < values_.size(); ++i) {
            values_[i].truncate(0);
            read_[i] = readValue(statement_, SQLUSMALLINT(i + 1), buffer_, values_[i]);
            if (read_[i] == ValueRead::Failed)
                throw readError(statement_);
            allNull = allNull && read_[i] == ValueRead::Null;
        }
        return !allNull;
    }

    SQLHSTMT statement_;
    long stored_;
    long row_ = 0;
    long readable_ = 0;
    std::vector<char> buffer_;
    std::vector<QByteArray> values_;
    std::vector<ValueRead> read_;
};

// Values are bound to SQLite without a copy.
void insertRow(sqlite3* lite, sqlite3_stmt* insert, const RowReader& row)
{
    for (std::size_t i = 0; i < row.columns(); ++i) {
        const int parameter = int(i + 1);
        if (row.isNull(i))
            sqlite3_bind_null(insert, parameter);
        else
            sqlite3_bind_text(insert, parameter, row.value(i).constData(), int(row.value(i).size()), SQLITE_STATIC);
    }
    if (sqlite3_step(insert) != SQLITE_DONE)
        throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(lite)));
    sqlite3_reset(insert);
}

long copyRows(const TableInfo& table, const QByteArray& schema, SQLHSTMT statement, sqlite3* lite, long stored)
{
    Prepared insert(lite, insertStatement(table, schema));
    RowReader reader(statement, table.columns.size(), stored);
    while (reader.next())
        insertRow(lite, insert.get(), reader);
    return reader.readable();
}

long bufferRows(const TableInfo& table, SQLHSTMT statement, long stored, RowBuffer& rows)
{
    RowReader reader(statement, table.columns.size(), stored);
    while (reader.next()) {
        for (std::size_t i = 0; i < reader.columns(); ++i) {
            if (reader.isNull(i))
                rows.addNull();
            else
                rows.addValue(reader.value(i).constData(), std::size_t(reader.value(i).size()));
        }
    }
    return reader.readable();
}

// The rows written once, in the order they are stored, each with its place in the list order.
void insertInOrder(sqlite3* lite, const TableInfo& table, const RowBuffer& rows, const StoredOrder& order)
{
    Prepared insert(lite, insertStatement(table, "main", true));
    sqlite3_stmt* statement = insert.get();
    const int positionParameter = int(rows.columns() + 1);
    for (const std::size_t row : order.rows) {
        for (std::size_t i = 0; i < rows.columns(); ++i) {
            const int parameter = int(i + 1);
            if (rows.isNull(row, i)) {
                sqlite3_bind_null(statement, parameter);
                continue;
            }
            const std::string_view text = rows.text(row, i);
            sqlite3_bind_text(statement, parameter, text.data(), int(text.size()), SQLITE_STATIC);
        }
        sqlite3_bind_int64(statement, positionParameter, order.positions[row]);
        if (sqlite3_step(statement) != SQLITE_DONE)
            throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(lite)));
        sqlite3_reset(statement);
    }
}

const ColumnInfo* textColumn(const TableInfo& table, const QString& name)
{
    const ColumnInfo* column = name.isEmpty() ? nullptr : table.column(name);
    return column && column->typeName == QLatin1String("String") ? column : nullptr;
}

QStringList columnNames(const TableInfo& table)
{
    QStringList names;
    for (const ColumnInfo& column : table.columns)
        names << column.name;
    return names;
}

// The columns of the table among those named, as the table spells them; none when one is missing.
QStringList existingColumns(const TableInfo& table, const QStringList& names)
{
    QStringList found;
    for (const QString& name : names) {
        const ColumnInfo* column = table.column(name);
        if (!column)
            return {};
        found << column->name;
    }
    return found;
}

std::size_t columnIndex(const TableInfo& table, const QString& name)
{
    std::size_t i = 0;
    while (i < table.columns.size() && table.columns[i].name != name)
        ++i;
    return i;
}

// The group columns' places in the table where every one of them is text, which the copy's own
// order compares as the text collation does; nullopt where one is not.
std::optional<std::vector<std::size_t>> textColumnIndexes(const TableInfo& table, const QStringList& names)
{
    std::vector<std::size_t> indexes;
    for (const QString& name : names) {
        const std::size_t i = columnIndex(table, name);
        const QString& type = table.columns[i].typeName;
        if (type != QLatin1String("String") && type != QLatin1String("Memo"))
            return std::nullopt;
        indexes.push_back(i);
    }
    return indexes;
}

// Rows in list order: put in order here, every name's key worked out once, and written once.
void copyInListOrder(const TableInfo& info, SQLHSTMT statement, sqlite3* lite, long stored, const ColumnInfo& ordered,
                     const std::vector<std::size_t>& groupColumns)
{
    RowBuffer rows(info.columns.size());
    checkEveryRowRead(bufferRows(info, statement, stored, rows), stored);
    const StoredOrder order = storedOrder(rows, columnIndex(info, ordered.name), groupColumns);
    execute(lite, createStatement(info, "main", listPositionColumn(ordered.name)));
    insertInOrder(lite, info, rows, order);
}

// Rows in list order by a column the copy cannot compare itself: read into a staging table,
// then moved in the order SQLite sorts them in. The staging database is attached already.
void copyThroughStaging(const TableInfo& info, SQLHSTMT statement, sqlite3* lite, long stored,
                        const ColumnInfo& ordered, const QStringList& groupColumns)
{
    execute(lite, createStatement(info, "staging"));
    checkEveryRowRead(copyRows(info, "staging", statement, lite, stored), stored);
    execute(lite, createStatement(info, "main", listPositionColumn(ordered.name)));
    moveInListOrder(lite, "staging." + quotedName(info.name), "main." + quotedName(info.name), columnNames(info),
                    ordered.name, groupColumns);
}

} // namespace

TableInfo copyTable(void* connection, sqlite3* lite, const QString& table, const CopyShape& shape, int bytesPerChar)
{
    // mdbtools stops without an error where a cut-off file ends; the table's own row count,
    // kept in the file's catalog, tells a whole table from a part of one.
    const long stored = storedRowCount(connection, table);
    StatementHandle statement(connection);
    if (!statement.valid())
        throw EDatabaseError(QStringLiteral("no statement can be made"));
    // The driver's SQL takes bracketed names, as Access does.
    if (!executeDirect(statement.get(), "select * from [" + table.toUtf8() + ']'))
        throw readError(statement.get());
    TableInfo info{table, describeColumns(statement.get(), bytesPerChar)};
    const ColumnInfo* ordered = textColumn(info, shape.orderColumn);
    const QStringList groupColumns = existingColumns(info, shape.indexColumns);
    const std::optional<std::vector<std::size_t>> comparable =
        ordered ? textColumnIndexes(info, groupColumns) : std::nullopt;
    std::optional<Staging> staging; // attached outside the transaction, as SQLite wants
    if (ordered && !comparable)
        staging.emplace(lite);
    Transaction transaction(lite);
    if (comparable) {
        copyInListOrder(info, statement.get(), lite, stored, *ordered, *comparable);
    } else if (ordered) {
        copyThroughStaging(info, statement.get(), lite, stored, *ordered, groupColumns);
    } else {
        execute(lite, createStatement(info, "main"));
        checkEveryRowRead(copyRows(info, "main", statement.get(), lite, stored), stored);
    }
    transaction.commit();
    return info;
}

long rowsFetched() { return fetched.load(std::memory_order_relaxed); }

} // namespace db::reader
