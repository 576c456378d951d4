#pragma once
// The engine's reads of the ODBC configuration: the data sources of odbc.ini (the user's and the
// system's), the drivers of odbcinst.ini, and which user file unixODBC is to read. The engine
// never writes them; removing a data source goes through the driver manager (TSession).

#include <QByteArray>
#include <QString>

namespace db {

// The database file a data source names (Database, else DBQ), as the bytes of odbc.ini, or empty.
QByteArray configuredDatabaseFile(const QString& dataSource);

// Whether the configuration holds a data source of that name, user or system, in any letter case.
bool dataSourceExists(void* environment, const QString& name);

// The driver the data source is registered with, as its Driver entry names it: the bytes of
// odbc.ini, for a connection string.
QByteArray dataSourceDriver(const QString& dataSource);
// The same entry as text, for the driver's lookup and for messages; empty when there is none.
QString dataSourceDriverName(const QString& dataSource);

// unixODBC answers a read of odbc.ini or odbcinst.ini from what it read in the last 20 seconds,
// looked up by the default value asked for among the rest, and the setup library's edit of
// odbc.ini does not clear it. While one of these lives, the engine's reads ask for a default of
// their own, so that what they find before a registration never answers the reads after it.
class ReadsBeforeRegistration {
public:
    ReadsBeforeRegistration();
    ~ReadsBeforeRegistration();
    ReadsBeforeRegistration(const ReadsBeforeRegistration&) = delete;
    ReadsBeforeRegistration& operator=(const ReadsBeforeRegistration&) = delete;
};

// An entry of a system data source as unixODBC reads it now from the system odbc.ini alone,
// past what it remembers of earlier reads: what a registration just wrote reads back so or not
// at all. Empty when there is no such entry.
QByteArray systemDataSourceEntry(const QString& dataSource, const char* key);
// The system odbc.ini unixODBC reads (ODBCSYSINI's folder, else the one it was built with).
QByteArray systemOdbcIni();

// The driver library a data source's Driver entry leads to, as the driver manager finds it:
// a path is the library itself, anything else a driver registered under that name in
// odbcinst.ini (Driver, else Driver64). Empty when none is registered.
QString driverLibrary(const QString& driver);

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
