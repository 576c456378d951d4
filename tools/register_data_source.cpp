// Registers the reference database beside this tool as the system data source, as the program
// does at every start: one SQLConfigDataSource call with the program's own attribute list, so
// unixODBC hands it to the Access driver's setup library. The installed package runs it as
// root from its maintainer script, so that an ordinary user's start, whose own registration
// the system refuses, finds the data source already there.
//   register_data_source   (no arguments; the exit code tells whether the registration held)
#include "data/reference_tables.h"
#include "platform/module_path.h"

#include <odbcinst.h>

#include <array>
#include <cstdio>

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

} // namespace

int main()
{
    const QByteArray folder = reference::executableFolder(platform::moduleFileName());
    const QByteArray attributes = reference::dataSourceAttributes(folder);
    if (SQLConfigDataSource(nullptr, ODBC_ADD_SYS_DSN, reference::kDriverDescription, attributes.constData()))
        return 0;
    std::fprintf(stderr, "register_data_source: the data source %s for %s/%s was not registered\n",
                 reference::kDataSourceName, folder.constData(), reference::kDatabaseFileName);
    printInstallerErrors();
    return 1;
}
