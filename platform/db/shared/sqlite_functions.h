#pragma once
// What the statement database needs to compare and select as the Access engine does.

struct sqlite3;

namespace db::shared {

// The collation of every copied text column: letter case and trailing blanks do not count.
inline constexpr const char* kTextCollation = "ACCESS_TEXT";

// The collation's comparison of two UTF-8 texts: negative, zero or positive as left sorts before,
// with or after right. A copy that orders its rows itself orders them by this.
int compareAccessText(const void* left, int leftBytes, const void* right, int rightBytes);

// The message of a sub-query that finds more than one row.
inline constexpr const char* kTooManyRowsMessage = "At most one record can be returned by this subquery";

// Registers the text collation and single_value(x), the strict single-row aggregate.
// Returns an SQLite result code.
int registerAccessFunctions(sqlite3* lite);

} // namespace db::shared
