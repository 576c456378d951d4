#pragma once
// What the statement database needs to compare and select as the Access engine does.

struct sqlite3;

namespace db::shared {

// The collation of every copied text column: letter case and trailing blanks do not count.
inline constexpr const char* kTextCollation = "ACCESS_TEXT";

// The message of a sub-query that finds more than one row.
inline constexpr const char* kTooManyRowsMessage = "At most one record can be returned by this subquery";

// Registers the text collation and single_value(x), the strict single-row aggregate.
// Returns an SQLite result code.
int registerAccessFunctions(sqlite3* lite);

} // namespace db::shared
