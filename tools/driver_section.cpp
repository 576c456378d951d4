/*
 * Finds unixODBC's driver list through odbcinst's own path functions and judges whether its
 * section for the Access driver leads to mdbtools. Each question reads the file anew, so an answer
 * reflects the file as it is at that call. The text is searched for the section, and the section's
 * Driver value is compared with PROJECT1_MDBTOOLS_DRIVER. The two functions that give reasons
 * return a finished message, or nothing when they have no objection.
 */
#include "tools/driver_section.h"

#include "data/reference_tables.h"
#include "platform/odbcsetup/ini_text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern "C" char* odbcinst_system_file_path(char* buffer);
extern "C" char* odbcinst_system_file_name(char* buffer);

namespace driversection {
namespace {

constexpr const char* kDriverName = reference::kDriverDescription;

// Without a slash, rfind() gives npos, and npos + 1 wraps to 0, so a bare file name comes back
// whole.
std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::optional<std::string> textOf(const std::string& file, int& error)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = errno;
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string sectionHeader() { return std::string("[") + kDriverName + "]"; }

} // namespace

std::string driversFile()
{
    char folder[4096 + 1] = {};
    char name[4096 + 1] = {};
    return std::string(odbcinst_system_file_path(folder)) + '/' + odbcinst_system_file_name(name);
}

std::optional<std::string> driversText()
{
    int error = 0;
    std::optional<std::string> text = textOf(driversFile(), error);
    // Set last, since closing the stream and freeing memory in textOf() may change errno. After a
    // successful read it is 0.
    errno = error;
    return text;
}

bool servesMdbtools(const std::string& driver)
{
    if (baseName(driver) == baseName(PROJECT1_MDBTOOLS_DRIVER))
        return true;
    char resolved[PATH_MAX];
    char ours[PATH_MAX];
    // realpath() follows links, so two different paths to one file count as equal. It fails for a
    // file that does not exist, and the answer is then no.
    return ::realpath(driver.c_str(), resolved) && ::realpath(PROJECT1_MDBTOOLS_DRIVER, ours)
        && std::strcmp(resolved, ours) == 0;
}

std::optional<std::string> unusableBecause()
{
    const std::string file = driversFile();
    int error = 0;
    const std::optional<std::string> text = textOf(file, error);
    if (!text && error == ENOENT)
        return file + " does not exist, so no driver " + sectionHeader()
            + " is registered: register it (as root) with register_driver install, or reinstall taiwan-address-entry";
    if (!text)
        return file + " cannot be read (" + std::strerror(error) + "), so unixODBC finds no driver " + sectionHeader()
            + " in it";
    if (!odbcsetup::hasSection(*text, kDriverName))
        return file + " holds no driver " + sectionHeader()
            + ": register it (as root) with register_driver install, or reinstall taiwan-address-entry";
    // A section without a Driver value is treated as an empty one, which matches neither by name
    // nor by path and is reported as serving another driver.
    const std::string driver = odbcsetup::valueOf(*text, kDriverName, "Driver").value_or("");
    if (!servesMdbtools(driver))
        return "the section " + sectionHeader() + " of " + file + " serves another driver (Driver=" + driver
            + "), which stands in the way of mdbtools' Access driver: rename or remove that section, then run "
              "dpkg-reconfigure taiwan-address-entry (or register_driver install as root)";
    return std::nullopt;
}

std::optional<std::string> unreadByUnixOdbcBecause()
{
    const std::string file = driversFile();
    int error = 0;
    const std::optional<std::string> text = textOf(file, error);
    if (!text || !text->starts_with("\xEF\xBB\xBF"))
        return std::nullopt;
    return file + " begins with a UTF-8 byte-order mark, and unixODBC reads no driver of such a file ("
        + sectionHeader() + " included): take the first three bytes of the file out";
}

} // namespace driversection
