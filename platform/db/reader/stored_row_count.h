#pragma once
// The check that tells a whole table from a part of one: mdbtools stops without an error where
// a cut-off file ends, so the rows read are held against the row count the file's catalog keeps.

#include <QString>

namespace db::reader {

// The number of rows the file's catalog keeps for the table, as the driver counts them. Throws
// EDatabaseError with the reason when it cannot be had: a copy fails with it.
long storedRowCount(void* connection, const QString& table);

// Throws EDatabaseError, the table's own reason, unless every stored row was read.
void checkEveryRowRead(long readable, long stored);

} // namespace db::reader
