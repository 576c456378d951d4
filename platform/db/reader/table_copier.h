#pragma once
// The table reader's copier: a data source's tables, read through the ODBC driver, each into a
// table of the same name in an SQLite statement database.

#include "platform/db/shared/table_info.h"

#include <QString>
#include <QStringList>

#include <vector>

struct sqlite3;

namespace db::reader {

// The names of every table the connection shows, system tables too; empty when it shows none.
std::vector<QString> tableNames(void* connection);

// Reads the whole table through the connection into a new table of the same name in the
// statement database. Throws EDatabaseError with the reason; leaves nothing behind on failure.
// The reason is the table's own, e.g. "the table is damaged: 3 of its 22 rows can be read".
// Where the shape's order column names a text column of the table, the copy keeps each row's
// place in its list order (list_positions.h), the rows stored by the index columns, then in
// that order.
shared::TableInfo copyTable(void* connection, sqlite3* lite, const QString& table, const shared::CopyShape& shape, int bytesPerChar);

// The number of rows the file's catalog keeps for the table, as the driver counts them. Throws
// EDatabaseError with the reason when it cannot be had: copyTable fails with it.
long storedRowCount(void* connection, const QString& table);

// How many rows copyTable has fetched in this process so far, counted as they come: a sign of
// progress for a watch on another thread.
long rowsFetched();

// An index on the copy for the lookups that select by those columns; none when one is missing.
void createIndex(sqlite3* lite, const shared::TableInfo& table, const QStringList& columns);

} // namespace db::reader
