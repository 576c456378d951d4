#include "platform/odbc_user_file.h"

#include <QByteArray>
#include <QtGlobal>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// The file unixODBC takes for the user's: ODBCINI when it is set and not empty, else
// .odbc.ini in the home folder of the user's passwd entry (not $HOME).
QByteArray userOdbcIni()
{
    const QByteArray named = qgetenv("ODBCINI");
    if (!named.isEmpty())
        return named;
    const struct passwd* user = ::getpwuid(::getuid());
    return QByteArray(user && user->pw_dir ? user->pw_dir : "/home") + "/.odbc.ini";
}

} // namespace

void readAMissingUserOdbcIniAsEmpty()
{
    struct stat status {};
    if (::stat(userOdbcIni().constData(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR))
        qputenv("ODBCINI", "/dev/null");
}

} // namespace platform
