#pragma once
// What the table reader reads through the ODBC driver: the catalog's table names, a statement's
// columns as the engine describes them, and each value whole, however long.

#include "platform/db/shared/database_error.h"
#include "platform/db/shared/table_info.h"

#include <QByteArray>
#include <QString>

#include <sql.h>

#include <vector>

namespace db::reader {

// The names of every table the connection shows, system tables too; empty when it shows none.
std::vector<QString> tableNames(void* connection);

// A statement on the connection, freed with it; not valid() when none can be made.
class StatementHandle {
public:
    explicit StatementHandle(void* connection);
    ~StatementHandle();
    StatementHandle(const StatementHandle&) = delete;
    StatementHandle& operator=(const StatementHandle&) = delete;
    SQLHSTMT get() const { return handle_; }
    bool valid() const { return handle_ != SQL_NULL_HSTMT; }

private:
    SQLHSTMT handle_ = SQL_NULL_HSTMT;
};

// Runs the statement's SQL; false when the driver refuses it.
bool executeDirect(SQLHSTMT statement, const QByteArray& sql);

// The driver fails a table of a damaged file in its own words, when it has any.
shared::EDatabaseError readError(SQLHSTMT statement);

// The columns of the statement's result, their widths in characters of a file whose text takes
// bytesPerChar bytes a character. Throws readError's when the driver cannot describe them.
std::vector<shared::ColumnInfo> describeColumns(SQLHSTMT statement, int bytesPerChar);

enum class ValueRead { Value, Null, Failed };

// Reads one value of the current row whole, however long, appending it to text: the driver
// hands long text over in pieces of the buffer's size.
ValueRead readValue(SQLHSTMT statement, SQLUSMALLINT column, std::vector<char>& buffer, QByteArray& text);

} // namespace db::reader
