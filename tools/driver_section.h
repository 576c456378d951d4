#pragma once
// The driver's section in unixODBC's odbcinst.ini, as the package's registration tools see it:
// where the file is, whether a section serves mdbtools' driver, and why unixODBC could not use
// it, in words that name the file and the section and say what to do.

#include <optional>
#include <string>

namespace driversection {

// odbcinst.ini in the folder ODBCSYSINI names, else the one unixODBC was built with.
std::string driversFile();

// The whole text of driversFile(); nothing where it cannot be read (errno tells why).
std::optional<std::string> driversText();

// Whether a Driver= value loads mdbtools' driver: its file, or its name for the dynamic linker.
bool servesMdbtools(const std::string& driver);

// Why unixODBC cannot hand a request for the driver to mdbtools through this file: it cannot be
// read, it holds no such section, or the section serves another driver. Nothing when it can.
std::optional<std::string> unusableBecause();

// A warning where unixODBC reads nothing of the file although the section stands in it (a UTF-8
// byte-order mark before its first line).
std::optional<std::string> unreadByUnixOdbcBecause();

} // namespace driversection
