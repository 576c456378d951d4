#include "platform/db/source_check.h"

#include "platform/db/database_error.h"
#include "platform/db/odbc_configuration.h"

#include <QFileInfo>

namespace db::detail {
namespace {

SourceDriver driverOf(const QString& dataSource, const QByteArray& registeredDriver)
{
    const bool listed = dataSourceExists(dataSource);
    const QByteArray named = listed ? dataSourceDriver(dataSource) : QByteArray();
    if (!named.isEmpty())
        return {named, true};
    // The connection needs only the driver: the file goes to it by its descriptor.
    if (!registeredDriver.isEmpty())
        return {registeredDriver, false};
    if (!listed)
        throw EDatabaseError(QStringLiteral("no data source of this name is registered"));
    throw EDatabaseError(QStringLiteral("its registration names no driver"));
}

} // namespace

SourceDriver checkDataSource(const QString& dataSource, const QByteArray& registeredDriver)
{
    const SourceDriver found = driverOf(dataSource, registeredDriver);
    const QString driver = QString::fromUtf8(found.driver);
    const QString library = driverLibrary(driver);
    // A bare library name is left to the loader's search path.
    if (library.isEmpty() || (library.contains(QLatin1Char('/')) && !QFileInfo(library).isFile()))
        throw EDatabaseError(QStringLiteral("the driver \"%1\" that it uses is not installed").arg(driver));
    return found;
}

} // namespace db::detail
