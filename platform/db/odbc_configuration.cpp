#include "platform/db/odbc_configuration.h"

#include <QtGlobal>

#include <sql.h>
#include <sqlext.h>
#include <odbcinst.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

// libodbcinst's folder of the system files (what `odbcinst -j` prints); exported, but declared
// only in unixODBC's private headers.
extern "C" char* odbcinst_system_file_path(char* buffer);

namespace db {
namespace {

bool readingBeforeRegistration = false;

// What a read before the registration gets for a missing entry; no entry's value is a lone SOH.
constexpr char kMissingBeforeRegistration[] = "\x01";

// An entry of odbc.ini or odbcinst.ini, as the driver manager reads it (user file, then system).
QByteArray profileEntry(const QString& section, const char* key, const char* file)
{
    const char* missing = readingBeforeRegistration ? kMissingBeforeRegistration : "";
    char value[4096] = {};
    SQLGetPrivateProfileString(section.toUtf8().constData(), key, missing, value, int(sizeof value), file);
    return qstrcmp(value, kMissingBeforeRegistration) == 0 ? QByteArray() : QByteArray(value);
}

QByteArray profileBytes(const QString& section, const char* key, const char* file)
{
    return profileEntry(section, key, file).trimmed();
}

QString profileText(const QString& section, const char* key, const char* file)
{
    return QString::fromUtf8(profileEntry(section, key, file)).trimmed();
}

} // namespace

QByteArray configuredDatabaseFile(const QString& dataSource)
{
    const QByteArray database = profileBytes(dataSource, "Database", "odbc.ini");
    return database.isEmpty() ? profileBytes(dataSource, "DBQ", "odbc.ini") : database;
}

bool dataSourceExists(void* environment, const QString& name)
{
    SQLCHAR dataSource[256];
    SQLCHAR description[512];
    SQLSMALLINT dataSourceLength = 0, descriptionLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (SQL_SUCCEEDED(SQLDataSources(static_cast<SQLHENV>(environment), direction, dataSource, sizeof dataSource,
                                        &dataSourceLength, description, sizeof description, &descriptionLength))) {
        direction = SQL_FETCH_NEXT;
        if (QString::fromUtf8(reinterpret_cast<const char*>(dataSource)).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

ReadsBeforeRegistration::ReadsBeforeRegistration() { readingBeforeRegistration = true; }

ReadsBeforeRegistration::~ReadsBeforeRegistration() { readingBeforeRegistration = false; }

QByteArray dataSourceDriver(const QString& dataSource) { return profileBytes(dataSource, "Driver", "odbc.ini"); }

QString dataSourceDriverName(const QString& dataSource) { return profileText(dataSource, "Driver", "odbc.ini"); }

QByteArray systemDataSourceEntry(const QString& dataSource, const char* key)
{
    // unixODBC answers a read it has made in the last 20 seconds from memory, looked up among
    // the rest by the default asked for: a default never asked for before reads the file.
    static unsigned reads = 0;
    const QByteArray missing = "\x02" + QByteArray::number(qint64(::getpid())) + '.' + QByteArray::number(++reads);
    UWORD mode = ODBC_BOTH_DSN;
    SQLGetConfigMode(&mode);
    SQLSetConfigMode(ODBC_SYSTEM_DSN);
    char value[4096] = {};
    SQLGetPrivateProfileString(dataSource.toUtf8().constData(), key, missing.constData(), value, int(sizeof value), "odbc.ini");
    SQLSetConfigMode(mode);
    return missing == value ? QByteArray() : QByteArray(value).trimmed();
}

QByteArray systemOdbcIni()
{
    char folder[4096] = {};
    return QByteArray(odbcinst_system_file_path(folder)) + "/odbc.ini";
}

QString driverLibrary(const QString& driver)
{
    if (driver.contains(QLatin1Char('/')))
        return driver;
    const QString library = profileText(driver, "Driver", "odbcinst.ini");
    return library.isEmpty() ? profileText(driver, "Driver64", "odbcinst.ini") : library;
}

} // namespace db

namespace db {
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

} // namespace db
