#include "platform/db/source_check.h"

#include "platform/db/database_error.h"
#include "platform/db/odbc_configuration.h"

#include <QFileInfo>

namespace db::detail {

void checkDataSource(void* environment, const QString& dataSource)
{
    if (!dataSourceExists(environment, dataSource))
        throw EDatabaseError(QStringLiteral("no data source of this name is registered"));
    const QString driver = dataSourceDriverName(dataSource);
    if (driver.isEmpty())
        throw EDatabaseError(QStringLiteral("its registration names no driver"));
    const QString library = driverLibrary(driver);
    // A bare library name is left to the loader's search path.
    if (library.isEmpty() || (library.contains(QLatin1Char('/')) && !QFileInfo(library).isFile()))
        throw EDatabaseError(QStringLiteral("the driver \"%1\" that it uses is not installed").arg(driver));
}

} // namespace db::detail
