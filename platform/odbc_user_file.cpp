/*
 * Works out from the environment and the account's home whether ODBCINI needs redirecting, then
 * sets it for this process.
 */
#include "platform/odbc_user_file.h"

#include <pwd.h>
#include <unistd.h>

#include <QFileInfo>

namespace platform {

QByteArray userDataSourceFileOverride(const QByteArray& odbcIni, const QByteArray& accountHome,
                                      bool userFileExists)
{
    // An unset ODBCINI arrives here as empty too, so both count as naming no file.
    if (!odbcIni.isEmpty() || accountHome.isEmpty() || userFileExists)
        return {};
    return QByteArrayLiteral("/dev/null");
}

void keepUserDataSourcesOutOfHome()
{
    // unixODBC finds the file from the account's entry, as here, not from HOME.
    const passwd* account = getpwuid(getuid());
    // Without an account entry home stays empty, and ODBCINI is left as it was.
    const QByteArray home = account && account->pw_dir ? QByteArray(account->pw_dir) : QByteArray();
    const bool exists = !home.isEmpty() && QFileInfo::exists(QString::fromLocal8Bit(home + "/.odbc.ini"));
    const QByteArray file = userDataSourceFileOverride(qgetenv("ODBCINI"), home, exists);
    if (!file.isEmpty())
        qputenv("ODBCINI", file);
}

} // namespace platform
