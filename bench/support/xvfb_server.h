#pragma once
// An X server of the benchmark's own (Xvfb), on a display number it picks free itself: one for
// each clerk of a terminal server, so that no clerk's drawing waits behind another's.
#include "support/process_timing.h"

#include <memory>
#include <string>

namespace bench {

class XvfbServer {
public:
    // Starts the server and waits until it takes connections; throws when it does not start.
    explicit XvfbServer(const std::string& errorFile = "/dev/null");

    const std::string& display() const { return display_; } // ":N"
    pid_t pid() const { return server_->pid(); }

private:
    std::unique_ptr<RunningProgram> server_;
    std::string display_;
};

// The full path of a program found in PATH; empty when there is none.
std::string findInPath(const std::string& program);

} // namespace bench
