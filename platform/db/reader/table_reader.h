#pragma once
// The engine's table reader: a process of its own that opens the data source through the
// ODBC driver, lists its tables and copies the ones asked for, each into an SQLite image that
// it hands back over the socket. Whatever a damaged file does to the driver stays in it.

#include <QByteArray>
#include <QString>

namespace db::reader {

// Serves one data source over the socket until the engine closes its end: the database file
// given (bytes, as the file system names it) through the data source's driver, or with no file
// given, the file the data source names; through the driver given, else the data source's.
// Returns the exit code.
int runTableReader(int socket, const QString& dataSource, const QByteArray& databaseFile, int bytesPerChar,
                   const QByteArray& driver);

} // namespace db::reader
