#include "platform/db/file_check.h"

#include "platform/db/engine.h"
#include "platform/db/odbc_source.h"

#include <QFileInfo>

#include <odbcinst.h>

namespace db::detail {
namespace {

QString setting(const QString& section, const char* key, const char* file)
{
    char value[4096] = {};
    SQLGetPrivateProfileString(section.toUtf8().constData(), key, "", value, int(sizeof value), file);
    return QString::fromUtf8(value).trimmed();
}

// The driver library a data source's Driver entry leads to, as the driver manager finds it:
// a path is the library itself, anything else a driver registered under that name.
QString driverLibrary(const QString& driver)
{
    if (driver.contains(QLatin1Char('/')))
        return driver;
    const QString library = setting(driver, "Driver", "odbcinst.ini");
    return library.isEmpty() ? setting(driver, "Driver64", "odbcinst.ini") : library;
}

} // namespace

void checkDataSource(void* environment, const QString& dataSource)
{
    if (!dataSourceExists(environment, dataSource))
        throw EDatabaseError(QStringLiteral("no data source of this name is registered"));
    const QString driver = setting(dataSource, "Driver", "odbc.ini");
    if (driver.isEmpty())
        throw EDatabaseError(QStringLiteral("its registration names no driver"));
    const QString library = driverLibrary(driver);
    // A bare library name is left to the loader's search path.
    if (library.isEmpty() || (library.contains(QLatin1Char('/')) && !QFileInfo(library).isFile()))
        throw EDatabaseError(QStringLiteral("the driver \"%1\" that it uses is not installed").arg(driver));
}

} // namespace db::detail
