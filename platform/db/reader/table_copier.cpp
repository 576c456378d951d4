#include "platform/db/reader/table_copier.h"

#include "platform/db/shared/database_error.h"
#include "platform/db/engine.h"
#include "platform/db/shared/list_positions.h"
#include "platform/db/reader/odbc_diagnostics.h"
#include "platform/db/shared/sqlite_functions.h"

#include <QByteArray>

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <atomic>
#include <optional>
#include <cstring>
#include <vector>

namespace db::reader {

using namespace db::shared;
namespace {

// Values come in pieces of this size. It is small on purpose: the names of most places fit in
// one piece, and the longer ones take the same path a long memo would, every day.
constexpr SQLLEN kValueChunk = 32;
constexpr int kRowsPerBusyReport = 1000;

std::atomic<long> fetched{0};

class StatementHandle {
public:
    explicit StatementHandle(void* connection)
    {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(connection), &handle_)))
            handle_ = SQL_NULL_HSTMT;
    }
    ~StatementHandle()
    {
        if (handle_ != SQL_NULL_HSTMT)
            SQLFreeHandle(SQL_HANDLE_STMT, handle_);
    }
    StatementHandle(const StatementHandle&) = delete;
    StatementHandle& operator=(const StatementHandle&) = delete;
    SQLHSTMT get() const { return handle_; }
    bool valid() const { return handle_ != SQL_NULL_HSTMT; }

private:
    SQLHSTMT handle_ = SQL_NULL_HSTMT;
};

class Prepared {
public:
    Prepared(sqlite3* lite, const QByteArray& statement)
    {
        if (sqlite3_prepare_v2(lite, statement.constData(), int(statement.size()), &statement_, nullptr) != SQLITE_OK)
            throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(lite)));
    }
    ~Prepared() { sqlite3_finalize(statement_); }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    sqlite3_stmt* get() const { return statement_; }

private:
    sqlite3_stmt* statement_ = nullptr;
};

void execute(sqlite3* lite, const QByteArray& statement)
{
    char* error = nullptr;
    if (sqlite3_exec(lite, statement.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(lite));
        sqlite3_free(error);
        throw EDatabaseError(message);
    }
}

// Everything of one copy commits together or not at all, the new table included.
class Transaction {
public:
    explicit Transaction(sqlite3* lite) : lite_(lite) { execute(lite_, "BEGIN"); }
    ~Transaction()
    {
        if (!committed_)
            sqlite3_exec(lite_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit()
    {
        execute(lite_, "COMMIT");
        committed_ = true;
    }

private:
    sqlite3* lite_;
    bool committed_ = false;
};

bool isText(SQLSMALLINT sqlType)
{
    switch (sqlType) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR:
    case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR:
        return true;
    default:
        return false;
    }
}

QString engineTypeName(SQLSMALLINT sqlType)
{
    switch (sqlType) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_WCHAR: case SQL_WVARCHAR:
        return QStringLiteral("String");
    case SQL_LONGVARCHAR: case SQL_WLONGVARCHAR:
        return QStringLiteral("Memo");
    case SQL_INTEGER:
        return QStringLiteral("Integer");
    case SQL_SMALLINT:
        return QStringLiteral("SmallInt");
    case SQL_TINYINT:
        return QStringLiteral("Byte");
    case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE:
        return QStringLiteral("Float");
    case SQL_NUMERIC: case SQL_DECIMAL:
        return QStringLiteral("BCD");
    case SQL_BIT:
        return QStringLiteral("Boolean");
    case SQL_DATETIME: case SQL_TYPE_DATE: case SQL_TYPE_TIME: case SQL_TYPE_TIMESTAMP:
    case SQL_TIME: case SQL_TIMESTAMP:
        return QStringLiteral("DateTime");
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY:
        return QStringLiteral("Blob");
    default:
        return QStringLiteral("Unknown");
    }
}

// The copy's declared type: text compares as the Access engine compares it, numbers as numbers.
QByteArray columnDeclaration(const ColumnInfo& column)
{
    const QString& type = column.typeName;
    if (type == QLatin1String("String") || type == QLatin1String("Memo"))
        return QByteArray("TEXT COLLATE ") + kTextCollation;
    if (type == QLatin1String("Integer") || type == QLatin1String("SmallInt") || type == QLatin1String("Byte")
        || type == QLatin1String("Boolean"))
        return "INTEGER";
    if (type == QLatin1String("Float"))
        return "REAL";
    if (type == QLatin1String("BCD"))
        return "NUMERIC";
    if (type == QLatin1String("DateTime"))
        return "TEXT";
    if (type == QLatin1String("Blob"))
        return "BLOB";
    return {};
}

// The table in that schema, with the position column where one is given.
QByteArray createStatement(const TableInfo& table, const QByteArray& schema, const QString& positionColumn = {})
{
    QByteArray statement = "CREATE TABLE " + schema + '.' + quotedName(table.name) + " (";
    for (size_t i = 0; i < table.columns.size(); ++i) {
        if (i > 0)
            statement += ", ";
        statement += quotedName(table.columns[i].name) + ' ' + columnDeclaration(table.columns[i]);
    }
    if (!positionColumn.isEmpty())
        statement += ", " + quotedName(positionColumn) + " INTEGER";
    return statement + ')';
}

QByteArray insertStatement(const TableInfo& table, const QByteArray& schema)
{
    QByteArray statement = "INSERT INTO " + schema + '.' + quotedName(table.name) + " VALUES (";
    for (size_t i = 0; i < table.columns.size(); ++i)
        statement += i > 0 ? ", ?" : "?";
    return statement + ')';
}

// The driver fails a table of a damaged file in its own words, when it has any.
EDatabaseError readError(SQLHSTMT statement)
{
    const QString reason = diagnostics(SQL_HANDLE_STMT, statement);
    if (reason.isEmpty())
        return EDatabaseError(QStringLiteral("the table is damaged: the driver cannot read it"));
    return EDatabaseError(QStringLiteral("the table is damaged: the driver cannot read it (%1)").arg(reason));
}

EDatabaseError countError(SQLHSTMT statement)
{
    const QString reason = diagnostics(SQL_HANDLE_STMT, statement);
    if (reason.isEmpty())
        return EDatabaseError(QStringLiteral("the table cannot be checked: the driver cannot count its rows"));
    return EDatabaseError(QStringLiteral("the table cannot be checked: the driver cannot count its rows (%1)").arg(reason));
}

EDatabaseError damaged(long readable, long stored)
{
    return EDatabaseError(QStringLiteral("the table is damaged: %1 of its %2 rows can be read").arg(readable).arg(stored));
}

ColumnInfo describeColumn(SQLHSTMT statement, SQLUSMALLINT number, int bytesPerChar)
{
    SQLCHAR name[512] = {};
    SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!SQL_SUCCEEDED(SQLDescribeCol(statement, number, name, sizeof name, &nameLength, &sqlType, &size,
                                      &digits, &nullable)))
        return {};
    ColumnInfo column;
    column.name = QString::fromUtf8(reinterpret_cast<const char*>(name));
    column.typeName = engineTypeName(sqlType);
    // The driver gives the width of text in bytes of the file.
    column.width = int(isText(sqlType) ? size / SQLULEN(bytesPerChar) : size);
    return column;
}

std::vector<ColumnInfo> describeColumns(SQLHSTMT statement, int bytesPerChar)
{
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(statement, &count)) || count <= 0)
        throw readError(statement);
    std::vector<ColumnInfo> columns;
    for (SQLSMALLINT i = 1; i <= count; ++i) {
        columns.push_back(describeColumn(statement, SQLUSMALLINT(i), bytesPerChar));
        if (columns.back().name.isEmpty())
            throw readError(statement);
    }
    return columns;
}

enum class Read { Value, Null, Failed };

// Reads one value whole, however long, appending it to text: the driver hands long text over
// in pieces.
Read readValue(SQLHSTMT statement, SQLUSMALLINT column, std::vector<char>& buffer, QByteArray& text)
{
    const SQLLEN room = SQLLEN(buffer.size()) - 1;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(statement, column, SQL_C_CHAR, buffer.data(), SQLLEN(buffer.size()), &indicator);
        if (rc == SQL_NO_DATA)
            return Read::Value;
        if (!SQL_SUCCEEDED(rc))
            return Read::Failed;
        if (indicator == SQL_NULL_DATA)
            return Read::Null;
        const bool truncated = rc == SQL_SUCCESS_WITH_INFO && (indicator < 0 || indicator > room);
        if (truncated)
            text.append(buffer.data(), room);
        else
            text.append(buffer.data(), indicator >= 0 && indicator <= room ? indicator : SQLLEN(std::strlen(buffer.data())));
        if (!truncated)
            return Read::Value;
    }
}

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
        for (size_t i = 0; i < values.size(); ++i) {
            values[i].truncate(0);
            const int parameter = int(i + 1);
            switch (readValue(statement, SQLUSMALLINT(i + 1), buffer, values[i])) {
            case Read::Value:
                sqlite3_bind_text(insert.get(), parameter, values[i].constData(), int(values[i].size()), SQLITE_STATIC);
                allNull = false;
                break;
            case Read::Null:
                sqlite3_bind_null(insert.get(), parameter);
                break;
            case Read::Failed:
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

} // namespace

std::vector<QString> tableNames(void* connection)
{
    std::vector<QString> names;
    StatementHandle statement(connection);
    if (!statement.valid() || !SQL_SUCCEEDED(SQLTables(statement.get(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0)))
        return names;
    while (SQL_SUCCEEDED(SQLFetch(statement.get()))) {
        char name[512] = {};
        SQLLEN indicator = 0;
        if (SQL_SUCCEEDED(SQLGetData(statement.get(), 3, SQL_C_CHAR, name, sizeof name, &indicator))
            && indicator != SQL_NULL_DATA)
            names.push_back(QString::fromUtf8(name));
    }
    return names;
}

// The number of rows the file says the table holds. A count that cannot be had fails the
// copy: without it a table cut short would pass for a whole one.
long storedRowCount(void* connection, const QString& table)
{
    StatementHandle statement(connection);
    const QByteArray count = "select count(*) from [" + table.toUtf8() + ']';
    if (!statement.valid())
        throw EDatabaseError(QStringLiteral("no statement can be made"));
    if (!SQL_SUCCEEDED(SQLExecDirect(statement.get(), const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(count.constData())), SQL_NTS))
        || !SQL_SUCCEEDED(SQLFetch(statement.get())))
        throw countError(statement.get());
    // As text: the driver converts to nothing else reliably.
    char digits[32] = {};
    SQLLEN indicator = 0;
    if (!SQL_SUCCEEDED(SQLGetData(statement.get(), 1, SQL_C_CHAR, digits, sizeof digits, &indicator)) || indicator == SQL_NULL_DATA)
        throw countError(statement.get());
    bool ok = false;
    const long rows = QByteArray(digits).trimmed().toLong(&ok);
    if (!ok || rows < 0)
        throw EDatabaseError(QStringLiteral("the table cannot be checked: the driver counts its rows as \"%1\"").arg(QString::fromUtf8(digits)));
    return rows;
}

namespace {

// The rows are read into a staging database first: a copy in list order is written after the
// last row has come, each row where its name belongs.
class Staging {
public:
    explicit Staging(sqlite3* lite) : lite_(lite) { execute(lite_, "ATTACH ':memory:' AS staging"); }
    ~Staging() { sqlite3_exec(lite_, "DETACH staging", nullptr, nullptr, nullptr); }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

private:
    sqlite3* lite_;
};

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
    const QByteArray select = "select * from [" + table.toUtf8() + ']';
    if (!SQL_SUCCEEDED(SQLExecDirect(statement.get(), const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(select.constData())),
                                     SQL_NTS)))
        throw readError(statement.get());
    TableInfo info{table, describeColumns(statement.get(), bytesPerChar)};
    const ColumnInfo* ordered = textColumn(info, shape.orderColumn);
    std::optional<Staging> staging;
    if (ordered)
        staging.emplace(lite);
    Transaction transaction(lite);
    const QByteArray rowsSchema = ordered ? "staging" : "main";
    execute(lite, createStatement(info, rowsSchema));
    const long copied = copyRows(info, rowsSchema, statement.get(), lite, stored);
    if (stored != copied)
        throw damaged(copied, stored);
    if (ordered) {
        execute(lite, createStatement(info, "main", listPositionColumn(ordered->name)));
        moveInListOrder(lite, "staging." + quotedName(info.name), "main." + quotedName(info.name), columnNames(info), ordered->name,
                        existingColumns(info, shape.indexColumns));
    }
    transaction.commit();
    return info;
}

void createIndex(sqlite3* lite, const TableInfo& table, const QStringList& columns)
{
    QByteArray list;
    for (const QString& name : columns) {
        const ColumnInfo* column = table.column(name);
        if (!column)
            return; // a statement on this table fails on the missing column anyway
        list += (list.isEmpty() ? "" : ", ") + quotedName(column->name);
    }
    if (!list.isEmpty())
        execute(lite, "CREATE INDEX " + quotedName(table.name + QStringLiteral("_lookup")) + " ON " + quotedName(table.name) + " (" + list + ')');
}

long rowsFetched() { return fetched.load(std::memory_order_relaxed); }

} // namespace db::reader
