// Registers the reference database beside this tool as the system data source, as the program
// does at every start: one SQLConfigDataSource call with the program's own attribute list, so
// unixODBC hands it to the Access driver's setup library. The installed package runs it as
// root from its maintainer script, so that an ordinary user's start, whose own registration
// the system refuses, finds the data source already there.
// Where unixODBC cannot hand the list to this package's setup library (the driver's section,
// found on the machine, names another Setup or none; an odbcinst.ini that unixODBC cannot read),
// the setup library beside this tool is asked directly, with the same request and list.
//   register_data_source   (no arguments; the exit code tells whether the registration held)
#include "data/reference_tables.h"
#include "platform/module_path.h"

#include <odbcinst.h>

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

// Prints what the installer library and the setup library said about the refusal.
void printInstallerErrors()
{
    for (WORD record = 1; record <= 8; ++record) {
        DWORD code = 0;
        std::array<char, 512> message{};
        WORD length = 0;
        if (SQLInstallerError(record, &code, message.data(), WORD(message.size()), &length) != SQL_SUCCESS)
            break;
        std::fprintf(stderr, "register_data_source: %s (installer error %lu)\n", message.data(),
                     static_cast<unsigned long>(code));
    }
}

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

} // namespace

int main()
{
    const QByteArray folder = reference::executableFolder(platform::moduleFileName());
    const QByteArray attributes = reference::dataSourceAttributes(folder);
    if (SQLConfigDataSource(nullptr, ODBC_ADD_SYS_DSN, reference::kDriverDescription, attributes.constData()) ||
        askedTheSetupLibraryBeside(folder, attributes))
        return 0;
    std::fprintf(stderr, "register_data_source: the data source %s for %s/%s was not registered\n",
                 reference::kDataSourceName, folder.constData(), reference::kDatabaseFileName);
    printInstallerErrors();
    return 1;
}
