#pragma once
// The program only reads the ODBC configuration. unixODBC, though, makes sure the user's
// odbc.ini exists on every read of the data sources: it opens ODBCINI (else ~/.odbc.ini) for
// appending, which creates it. The driver manager does so while connecting and so does the
// driver, and no call of theirs avoids it.

namespace platform {

// Where the user has no odbc.ini, this process reads /dev/null in its place: the same empty
// list of user data sources, and nothing is created. Where the user has one, it stays in use,
// ahead of the system's file. Call before the first ODBC call; a user's file that appears
// later is read by the next start.
void readAMissingUserOdbcIniAsEmpty();

} // namespace platform
