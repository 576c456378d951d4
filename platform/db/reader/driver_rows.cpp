// The driver's side of a table's copy: ODBC statements, column descriptions and values.
#include "platform/db/reader/driver_rows.h"

#include "platform/db/reader/odbc_diagnostics.h"

#include <sqlext.h>

#include <cstring>

namespace db::reader {

using namespace db::shared;
namespace {

// Tells describeColumn which widths the driver gives in bytes and which must stay as they are. A
// text type left out here would keep its byte count as its width.
bool isText(SQLSMALLINT sqlType)
{
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return true;
    default:
        return false;
    }
}

QString engineTypeName(SQLSMALLINT sqlType)
{
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
        return QStringLiteral("String");
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
        return QStringLiteral("Memo");
    case SQL_INTEGER:
        return QStringLiteral("Integer");
    case SQL_SMALLINT:
        return QStringLiteral("SmallInt");
    case SQL_TINYINT:
        return QStringLiteral("Byte");
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return QStringLiteral("Float");
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return QStringLiteral("BCD");
    case SQL_BIT:
        return QStringLiteral("Boolean");
    // The date types come under their ODBC 2 codes and their ODBC 3 ones, since a driver may
    // answer with either.
    case SQL_DATETIME:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIME:
    case SQL_TIMESTAMP:
        return QStringLiteral("DateTime");
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return QStringLiteral("Blob");
    default:
        return QStringLiteral("Unknown");
    }
}

// A failed call gives a ColumnInfo with an empty name, which describeColumns takes as the sign of
// failure. With bytesPerChar 2, a text column of size 100 gets width 50, while a number's size is
// taken over undivided; bytesPerChar must not be 0.
ColumnInfo describeColumn(SQLHSTMT statement, SQLUSMALLINT number, int bytesPerChar)
{
    SQLCHAR name[512] = {};
    SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!SQL_SUCCEEDED(
            SQLDescribeCol(statement, number, name, sizeof name, &nameLength, &sqlType, &size, &digits, &nullable)))
        return {};
    ColumnInfo column;
    column.name = QString::fromUtf8(reinterpret_cast<const char*>(name));
    column.typeName = engineTypeName(sqlType);
    // The driver gives the width of text in bytes of the file.
    column.width = int(isText(sqlType) ? size / SQLULEN(bytesPerChar) : size);
    return column;
}

} // namespace

std::vector<QString> tableNames(void* connection)
{
    std::vector<QString> names;
    StatementHandle statement(connection);
    // Null for each filter asks for the whole catalog. A refusal gives an empty list, not an
    // exception.
    if (!statement.valid()
        || !SQL_SUCCEEDED(SQLTables(statement.get(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0)))
        return names;
    // The end of the rows and a failed fetch both end the loop, so names read before a failure are
    // still returned.
    while (SQL_SUCCEEDED(SQLFetch(statement.get()))) {
        char name[512] = {};
        SQLLEN indicator = 0;
        // Column 3 of the SQLTables result is the table's name. A name past 511 bytes arrives cut,
        // which still counts as success.
        if (SQL_SUCCEEDED(SQLGetData(statement.get(), 3, SQL_C_CHAR, name, sizeof name, &indicator))
            && indicator != SQL_NULL_DATA)
            names.push_back(QString::fromUtf8(name));
    }
    return names;
}

StatementHandle::StatementHandle(void* connection)
{
    // The handle is reset so that valid() answers false and the destructor frees nothing.
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(connection), &handle_)))
        handle_ = SQL_NULL_HSTMT;
}

StatementHandle::~StatementHandle()
{
    if (handle_ != SQL_NULL_HSTMT)
        SQLFreeHandle(SQL_HANDLE_STMT, handle_);
}

bool executeDirect(SQLHSTMT statement, const QByteArray& sql)
{
    return SQL_SUCCEEDED(
        SQLExecDirect(statement, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(sql.constData())), SQL_NTS));
}

EDatabaseError readError(SQLHSTMT statement)
{
    // The records must be read before another call on the statement, which would clear them.
    const QString reason = diagnostics(SQL_HANDLE_STMT, statement);
    if (reason.isEmpty())
        return EDatabaseError(QStringLiteral("the table is damaged: the driver cannot read it"));
    return EDatabaseError(QStringLiteral("the table is damaged: the driver cannot read it (%1)").arg(reason));
}

std::vector<ColumnInfo> describeColumns(SQLHSTMT statement, int bytesPerChar)
{
    SQLSMALLINT count = 0;
    // A statement without result columns counts as unreadable too, so callers get at least one
    // column.
    if (!SQL_SUCCEEDED(SQLNumResultCols(statement, &count)) || count <= 0)
        throw readError(statement);
    std::vector<ColumnInfo> columns;
    // ODBC numbers result columns from 1.
    for (SQLSMALLINT i = 1; i <= count; ++i) {
        columns.push_back(describeColumn(statement, SQLUSMALLINT(i), bytesPerChar));
        if (columns.back().name.isEmpty())
            throw readError(statement);
    }
    return columns;
}

// The text is appended to, so the caller empties it between values; after Failed it may hold the
// pieces read so far. The buffer needs at least two bytes, or no piece would carry any text.
ValueRead readValue(SQLHSTMT statement, SQLUSMALLINT column, std::vector<char>& buffer, QByteArray& text)
{
    // SQLGetData ends each piece with a NUL, which takes the buffer's last byte.
    const SQLLEN room = SQLLEN(buffer.size()) - 1;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc =
            SQLGetData(statement, column, SQL_C_CHAR, buffer.data(), SQLLEN(buffer.size()), &indicator);
        // Nothing is left after the earlier pieces, so what text holds is the whole value.
        if (rc == SQL_NO_DATA)
            return ValueRead::Value;
        if (!SQL_SUCCEEDED(rc))
            return ValueRead::Failed;
        if (indicator == SQL_NULL_DATA)
            return ValueRead::Null;
        // The indicator is the length left before this call, or negative when the driver cannot
        // tell. With a buffer of 4096, a value of 10000 bytes reports 10000, then 5905, then 1810:
        // two pieces of 4095 and a last one that fits. A warning whose length fits is no
        // truncation.
        const bool truncated = rc == SQL_SUCCESS_WITH_INFO && (indicator < 0 || indicator > room);
        if (truncated)
            text.append(buffer.data(), room);
        else
            text.append(buffer.data(),
                        indicator >= 0 && indicator <= room ? indicator : SQLLEN(std::strlen(buffer.data())));
        if (!truncated)
            return ValueRead::Value;
    }
}

} // namespace db::reader
