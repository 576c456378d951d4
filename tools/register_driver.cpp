// Registers mdbtools' ODBC driver under the name the program asks for, with the setup library
// beside this tool, where unixODBC keeps its drivers (odbcinst.ini in the folder ODBCSYSINI names,
// else the one unixODBC was built with); or takes one registration back. Registrations are
// counted in UsageCount as odbcinst -i -d / -u -d count them, so that each package that
// registers the driver can take its own back; but only the driver's own lines change, through
// the setup library's editor (one whole-file rewrite under a lock), every other byte stays.
// The installed package runs it as root from its maintainer scripts.
//   register_driver install
//   register_driver remove [LINE_ENDS]   (LINE_ENDS: line ends the first registration put
//                                         before the section, which go with the section)
#include "platform/module_path.h"
#include "platform/odbcsetup/config_file.h"
#include "platform/odbcsetup/ini_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" char* odbcinst_system_file_path(char* buffer);
extern "C" char* odbcinst_system_file_name(char* buffer);

namespace {

constexpr const char* kDriverName = "Microsoft Access Driver (*.mdb)";
constexpr const char* kDescription = "MDB Tools ODBC driver for Access files";
constexpr const char* kSetupLibrary = "libmdbsetup.so";

std::string driversFile()
{
    char folder[4096 + 1] = {};
    char name[4096 + 1] = {};
    return std::string(odbcinst_system_file_path(folder)) + '/' + odbcinst_system_file_name(name);
}

std::string setupLibraryBesideThisTool()
{
    const std::string self = platform::moduleFileName().toStdString();
    return self.substr(0, self.rfind('/') + 1) + kSetupLibrary;
}

// The registrations counted so far; a section without a count counts none, as for unixODBC.
long usageCount(const std::string& text)
{
    const std::optional<std::string> count = inifile::valueOf(text, kDriverName, "UsageCount");
    return count ? std::max(0L, std::strtol(count->c_str(), nullptr, 10)) : 0;
}

std::optional<std::string> withOneMore(const std::string& text, const std::string& setup)
{
    return inifile::withSection(text, kDriverName,
                                {{"Description", kDescription},
                                 {"Driver", PROJECT1_MDBTOOLS_DRIVER},
                                 {"Setup", setup},
                                 {"UsageCount", std::to_string(usageCount(text) + 1)}});
}

std::optional<std::string> withOneLess(const std::string& text, std::size_t lineEnds)
{
    if (!inifile::hasSection(text, kDriverName))
        return text;
    const long count = usageCount(text);
    if (count > 1)
        return inifile::withSection(text, kDriverName, {{"UsageCount", std::to_string(count - 1)}});
    return inifile::withoutSection(text, kDriverName, lineEnds);
}

int usage()
{
    std::fprintf(stderr, "usage: register_driver install | remove [LINE_ENDS]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string mode = argv[1];
    const std::string file = driversFile();
    bool done = false;
    if (mode == "install" && argc == 2) {
        const std::string setup = setupLibraryBesideThisTool();
        done = odbcconfig::rewrite(
            file, [&](const std::string& old) { return withOneMore(old, setup); }, odbcconfig::WhenMissing::Create);
    } else if (mode == "remove" && argc <= 3) {
        const std::size_t lineEnds = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 0;
        done = odbcconfig::rewrite(
            file, [&](const std::string& old) { return withOneLess(old, lineEnds); }, odbcconfig::WhenMissing::LeaveAlone);
    } else {
        return usage();
    }
    if (done)
        return 0;
    std::fprintf(stderr, "register_driver: %s: the driver '%s' could not be %s: %s\n", file.c_str(), kDriverName,
                 mode == "install" ? "registered" : "unregistered", std::strerror(errno));
    return 1;
}
