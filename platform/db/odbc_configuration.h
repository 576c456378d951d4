#pragma once
// The engine's reads of the ODBC configuration: the data sources of odbc.ini (the user's and the
// system's), the drivers of odbcinst.ini, and which user file unixODBC is to read. The engine
// never writes them; removing a data source goes through the driver manager (TSession).
//
// Every read is bounded: a file that is not a regular file (a FIFO would block the open, a link
// to /dev/zero never end) or is larger than any configuration is refused with an EDatabaseError
// that names it, before unixODBC is let near it. A data source costs what its own section costs:
// unixODBC reads the sections that may hold it, cut from the file, not the whole file again for
// each entry.

#include <QByteArray>
#include <QString>

namespace db {

// The most an ODBC configuration file may hold: far more than thousands of data sources take.
inline constexpr qint64 kLargestConfigurationFile = qint64(8) << 20;

// The database file a data source names (Database, else DBQ), as the bytes of odbc.ini, or empty.
QByteArray configuredDatabaseFile(const QString& dataSource);

// Whether the configuration holds a data source of that name, user or system, in any letter case.
bool dataSourceExists(const QString& name);

// The driver the data source is registered with, as its Driver entry names it: the bytes of
// odbc.ini, for a connection string.
QByteArray dataSourceDriver(const QString& dataSource);
// The same entry as text, for the driver's lookup and for messages; empty when there is none.
QString dataSourceDriverName(const QString& dataSource);

// unixODBC answers a read of odbcinst.ini from what it read in the last 20 seconds, looked up by
// the default value asked for among the rest. While one of these lives, the engine's reads of it
// ask for a default of their own, so that what they find before a registration never answers
// the reads after it. (The reads of odbc.ini are never answered from memory.)
class ReadsBeforeRegistration {
public:
    ReadsBeforeRegistration();
    ~ReadsBeforeRegistration();
    ReadsBeforeRegistration(const ReadsBeforeRegistration&) = delete;
    ReadsBeforeRegistration& operator=(const ReadsBeforeRegistration&) = delete;
};

// An entry of a system data source as unixODBC reads it now from the system odbc.ini alone:
// what a registration just wrote reads back so or not at all. Empty when there is no such entry.
QByteArray systemDataSourceEntry(const QString& dataSource, const char* key);
// The system odbc.ini unixODBC reads (ODBCSYSINI's folder, else the one it was built with).
QByteArray systemOdbcIni();
// The odbcinst.ini unixODBC reads the drivers from (ODBCINSTINI in that folder, else odbcinst.ini).
QByteArray systemOdbcinstIni();

// Throws EDatabaseError naming the first of the drivers' files (the system's odbcinst.ini, then
// the user's) that unixODBC cannot be let read: not a regular file, unreadable, or too large.
// A missing file is none of these. Every unixODBC call that reads them comes after this check.
void checkDriverConfiguration();
// The same for every file of the configuration: the user's and the system's odbc.ini too.
void checkConfiguration();

// The driver library a data source's Driver entry leads to, as the driver manager finds it:
// a path is the library itself, anything else a driver registered under that name in
// odbcinst.ini (Driver, else Driver64). Empty when none is registered.
QString driverLibrary(const QString& driver);
// The same as odbcinst.ini names it at this moment, never from what unixODBC read before: a
// reader started now loads that one.
QString driverLibraryNow(const QString& driver);

} // namespace db

namespace db {

// The program only reads the ODBC configuration. unixODBC, though, makes sure the user's
// odbc.ini exists on every read of the data sources: it opens ODBCINI (else ~/.odbc.ini) for
// appending, which creates it. The driver manager does so while connecting and so does the
// driver, and no call of theirs avoids it.
//
// Where the user has no odbc.ini, this process reads /dev/null in its place: the same empty
// list of user data sources, and nothing is created. Where the user has one, it stays in use,
// ahead of the system's file. Call before the first ODBC call; a user's file that appears
// later is read by the next start.
void readAMissingUserOdbcIniAsEmpty();

} // namespace db
