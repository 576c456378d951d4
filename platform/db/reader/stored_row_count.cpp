/*
 * Asks the driver for a table's row count and later holds it against the rows a copy could read.
 * The copier counts first, as its row loop stops past that number. It compares once the rows are
 * in.
 */
#include "platform/db/reader/stored_row_count.h"

#include "platform/db/reader/driver_rows.h"
#include "platform/db/reader/odbc_diagnostics.h"
#include "platform/db/shared/database_error.h"

#include <QByteArray>

#include <sql.h>
#include <sqlext.h>

namespace db::reader {

using namespace db::shared;
namespace {

// Call it before anything else runs on the statement: the next ODBC call on a handle clears its
// diagnostics.
EDatabaseError countError(SQLHSTMT statement)
{
    const QString reason = diagnostics(SQL_HANDLE_STMT, statement);
    if (reason.isEmpty())
        return EDatabaseError(QStringLiteral("the table cannot be checked: the driver cannot count its rows"));
    return EDatabaseError(
        QStringLiteral("the table cannot be checked: the driver cannot count its rows (%1)").arg(reason));
}

} // namespace

// A count that cannot be had fails the copy: without it a table cut short would pass for a
// whole one.
long storedRowCount(void* connection, const QString& table)
{
    StatementHandle statement(connection);
    const QByteArray count = "select count(*) from [" + table.toUtf8() + ']';
    if (!statement.valid())
        throw EDatabaseError(QStringLiteral("no statement can be made"));
    if (!executeDirect(statement.get(), count) || !SQL_SUCCEEDED(SQLFetch(statement.get())))
        throw countError(statement.get());
    // As text: the driver converts to nothing else reliably.
    char digits[32] = {};
    // SQLGetData succeeds on a null too; only the indicator tells it.
    SQLLEN indicator = 0;
    if (!SQL_SUCCEEDED(SQLGetData(statement.get(), 1, SQL_C_CHAR, digits, sizeof digits, &indicator))
        || indicator == SQL_NULL_DATA)
        throw countError(statement.get());
    bool ok = false;
    // Empty text, letters or a number too large for a long clear ok; "-1" parses, so the sign is
    // tested apart.
    const long rows = QByteArray(digits).trimmed().toLong(&ok);
    if (!ok || rows < 0)
        throw EDatabaseError(QStringLiteral("the table cannot be checked: the driver counts its rows as \"%1\"")
                                 .arg(QString::fromUtf8(digits)));
    return rows;
}

// A surplus fails like a shortfall; 0 of 0 passes, so an empty table counts as whole.
void checkEveryRowRead(long readable, long stored)
{
    if (readable != stored)
        throw EDatabaseError(
            QStringLiteral("the table is damaged: %1 of its %2 rows can be read").arg(readable).arg(stored));
}

} // namespace db::reader
