// Registers the reference database beside this tool as the system data source, as the program
// does at every start: one SQLConfigDataSource call with the program's own attribute list, so
// unixODBC hands it to the Access driver's setup library. The installed package runs it as
// root from its maintainer script, so that an ordinary user's start, whose own registration
// the system refuses, finds the data source already there.
// Where unixODBC cannot hand the list to this package's setup library (the driver's section,
// found on the machine, names another Setup or none; an odbcinst.ini that unixODBC cannot read),
// the setup library beside this tool is asked directly, with the same request and list. A data
// source is of no use while the driver it names is not registered for mdbtools (odbcinst.ini
// missing, unreadable, without the section, or the section another vendor's): that fails, with
// the file and the section named and what to do.
//   register_data_source   (no arguments; exit code 0 when the registration held and reads back
//                           through unixODBC, or the setup library beside it took it and the
//                           driver it names is mdbtools'; 1 otherwise)
#include "data/connection.h"
#include "data/reference_tables.h"
#include "platform/base/module_path.h"
#include "tools/driver_section.h"

#include <odbcinst.h>

#include <dlfcn.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

using ConfigDsn = BOOL (*)(HWND, WORD, LPCSTR, LPCSTR);

// The request handed to the setup library beside this tool, as unixODBC would hand it.
bool askedTheSetupLibraryBeside(const QByteArray& folder, const QByteArray& attributes)
{
    const std::string library = folder.toStdString() + "/libmdbsetup.so";
    void* setup = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!setup)
        return false;
    const auto configDsn = reinterpret_cast<ConfigDsn>(dlsym(setup, "ConfigDSN"));
    const bool done =
        configDsn && configDsn(nullptr, ODBC_ADD_SYS_DSN, reference::kDriverDescription, attributes.constData());
    dlclose(setup);
    return done;
}

bool reportedDataSourceOnly(const QByteArray& folder)
{
    if (const std::optional<std::string> unusable = driversection::unusableBecause()) {
        std::fprintf(stderr,
                     "register_data_source: the data source %s names the driver '%s', which is not registered: %s\n",
                     reference::kDataSourceName, reference::kDriverDescription, unusable->c_str());
        return true;
    }
    if (const std::optional<std::string> unread = driversection::unreadByUnixOdbcBecause())
        std::fprintf(stderr, "register_data_source: the data source %s for %s/%s is registered, but %s\n",
                     reference::kDataSourceName, folder.constData(), reference::kDatabaseFileName, unread->c_str());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1) {
        std::fprintf(stderr, "usage: %s (no arguments)\n", argv[0]);
        return 2;
    }
    const QByteArray folder = reference::executableFolder(base::moduleFileName());
    const reference::Registration registration = reference::registerDataSource(folder);
    if (registration.failure.isEmpty())
        return 0;
    if (!registration.taken && askedTheSetupLibraryBeside(folder, reference::dataSourceAttributes(folder)))
        return reportedDataSourceOnly(folder) ? 1 : 0;
    std::fprintf(stderr, "register_data_source: the data source %s for %s/%s was not registered: %s\n",
                 reference::kDataSourceName, folder.constData(), reference::kDatabaseFileName,
                 registration.failure.toLocal8Bit().constData());
    if (const std::optional<std::string> unusable = driversection::unusableBecause())
        std::fprintf(stderr, "register_data_source: %s\n", unusable->c_str());
    else if (const std::optional<std::string> unread = driversection::unreadByUnixOdbcBecause())
        std::fprintf(stderr, "register_data_source: %s\n", unread->c_str());
    return 1;
}
