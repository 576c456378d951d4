#pragma once
// The table reader's copier: a data source's tables, read through the ODBC driver
// (driver_rows.h), each into a table of the same name in an SQLite statement database
// (sqlite_copy.h), checked against the row count the file keeps (stored_row_count.h).

#include "platform/db/shared/table_info.h"

#include <QString>

struct sqlite3;

namespace db::reader {

// Reads the whole table through the connection into a new table of the same name in the
// statement database. Throws EDatabaseError with the reason; leaves nothing behind on failure.
// The reason is the table's own, e.g. "the table is damaged: 3 of its 22 rows can be read".
// Where the shape's order column names a text column of the table, the copy keeps each row's
// place in its list order (list_positions.h), the rows stored by the index columns, then in
// that order.
shared::TableInfo copyTable(void* connection, sqlite3* lite, const QString& table, const shared::CopyShape& shape,
                            int bytesPerChar);

// How many rows copyTable has fetched in this process so far, counted as they come: a sign of
// progress for a watch on another thread.
long rowsFetched();

} // namespace db::reader
