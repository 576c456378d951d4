// One table's copy, from the driver's rows to the statement database's table.
#include "platform/db/reader/table_copier.h"

#include "platform/db/engine.h"
#include "platform/db/reader/driver_rows.h"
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
#include <vector>

namespace db::reader {

using namespace db::shared;
namespace {

// Values come in pieces of this size. It is small on purpose: the names of most places fit in
// one piece, and the longer ones take the same path a long memo would, every day.
constexpr std::size_t kValueChunk = 32;
constexpr int kRowsPerBusyReport = 1000;

std::atomic<long> fetched{0};

// Values are read into buffers that keep their room from row to row, and bound to SQLite
// without a copy: allocating and copying each value cost as much as the insert itself.
// Where a file is cut short or a page lost, the driver hands out rows of nulls: they are not
// counted as read. Reading stops past the stored count, so no damage can make it endless.
long copyRows(const TableInfo& table, const QByteArray& schema, SQLHSTMT statement, sqlite3* lite, long stored)
{
    Prepared insert(lite, insertStatement(table, schema));
    std::vector<char> buffer(kValueChunk);
    std::vector<QByteArray> values(table.columns.size());
    long readable = 0;
    for (long row = 1;; ++row) {
        const SQLRETURN rc = SQLFetch(statement);
        fetched.fetch_add(1, std::memory_order_relaxed);
        if (rc == SQL_NO_DATA)
            return readable;
        if (!SQL_SUCCEEDED(rc))
            throw readError(statement);
        if (stored >= 0 && row > stored)
            throw EDatabaseError(QStringLiteral("the table is damaged: it holds more rows than its %1").arg(stored));
        if (row % kRowsPerBusyReport == 0)
            Engine::reportBusy();
        bool allNull = true;
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i].truncate(0);
            const int parameter = int(i + 1);
            switch (readValue(statement, SQLUSMALLINT(i + 1), buffer, values[i])) {
            case ValueRead::Value:
                sqlite3_bind_text(insert.get(), parameter, values[i].constData(), int(values[i].size()), SQLITE_STATIC);
                allNull = false;
                break;
            case ValueRead::Null:
                sqlite3_bind_null(insert.get(), parameter);
                break;
            case ValueRead::Failed:
                throw readError(statement);
            }
        }
        if (allNull)
            continue;
        if (sqlite3_step(insert.get()) != SQLITE_DONE)
            throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(lite)));
        sqlite3_reset(insert.get());
        ++readable;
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
    std::optional<Staging> staging;
    if (ordered)
        staging.emplace(lite);
    Transaction transaction(lite);
    const QByteArray rowsSchema = ordered ? "staging" : "main";
    execute(lite, createStatement(info, rowsSchema));
    checkEveryRowRead(copyRows(info, rowsSchema, statement.get(), lite, stored), stored);
    if (ordered) {
        execute(lite, createStatement(info, "main", listPositionColumn(ordered->name)));
        moveInListOrder(lite, "staging." + quotedName(info.name), "main." + quotedName(info.name), columnNames(info),
                        ordered->name, existingColumns(info, shape.indexColumns));
    }
    transaction.commit();
    return info;
}

long rowsFetched() { return fetched.load(std::memory_order_relaxed); }

} // namespace db::reader
