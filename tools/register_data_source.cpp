// Registers the reference database beside this tool as the system data source, as the program
// does at every start: one SQLConfigDataSource call with the program's own attribute list, so
// unixODBC hands it to the Access driver's setup library. The installed package runs it as
// root from its maintainer script, so that an ordinary user's start, whose own registration
// the system refuses, finds the data source already there.
//   register_data_source   (no arguments; the exit code tells whether the registration held and
//                           reads back through unixODBC)
#include "data/connection.h"
#include "data/reference_tables.h"
#include "platform/module_path.h"

#include <cstdio>

int main()
{
    const QByteArray folder = reference::executableFolder(platform::moduleFileName());
    const reference::Registration registration = reference::registerDataSource(folder);
    if (registration.failure.isEmpty())
        return 0;
    std::fprintf(stderr, "register_data_source: the data source %s for %s/%s was not registered: %s\n", reference::kDataSourceName,
                 folder.constData(), reference::kDatabaseFileName, registration.failure.toLocal8Bit().constData());
    return 1;
}
