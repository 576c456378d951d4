/*
 * Runs an Xvfb process for as long as the object holds it, and turns the display number the server
 * prints into the name that X clients connect to.
 */
#include "support/xvfb_server.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace bench {

std::string findInPath(const std::string& program)
{
    // Without a PATH the two usual folders are searched. Empty entries, which a shell takes as the
    // current folder, are skipped.
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/" + program;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

XvfbServer::XvfbServer(const std::string& errorFile)
{
    const std::string xvfb = findInPath("Xvfb");
    if (xvfb.empty())
        throw std::runtime_error("Xvfb is not installed (package xvfb)");
    // The window's 485 x 205 at (160, 166) fits; -displayfd prints the number once it listens.
    server_ = std::make_unique<RunningProgram>(std::vector<std::string>{xvfb, "-displayfd", "1", "-screen", "0",
                                                                        "1024x768x24", "-nolisten", "tcp", "-noreset"},
                                               std::vector<std::string>{}, errorFile);
    // Waits up to a minute for the number on the server's standard output; "7" becomes ":7".
    display_ = ":" + server_->readLine(60000);
}

} // namespace bench
