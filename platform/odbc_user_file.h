#pragma once
// Keeps the ODBC stack from creating a user data source file in the user's home.
//
// unixODBC creates an empty user odbc.ini (.odbc.ini in the account's home, whatever HOME
// says) the first time a lookup reads the user's data sources, and every connection does. A
// user without that file has no user data sources, which an empty file says as well.
#include <QByteArray>

namespace platform {

// What ODBCINI should name for the program: the empty file /dev/null where ODBCINI names
// no file and the account has no user odbc.ini; otherwise nothing (an empty result), and
// the stack reads what it always reads.
QByteArray userDataSourceFileOverride(const QByteArray& odbcIni, const QByteArray& accountHome,
                                      bool userFileExists);

// Applies the above to this process's environment, before any ODBC call.
void keepUserDataSourcesOutOfHome();

} // namespace platform
