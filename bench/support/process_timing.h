#pragma once
// Timing other programs: started with posix_spawn, their output read through a pipe.
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// CLOCK_MONOTONIC in nanoseconds: one clock for every process of the machine.
std::int64_t monotonicNs();

struct ProgramRun {
    std::int64_t startedNs = 0;  // just before the process was spawned
    std::int64_t reportedNs = 0; // the first line it printed, read as a CLOCK_MONOTONIC time (0: none)
    std::int64_t endedNs = 0;    // after it was reaped
    int exitCode = -1;
};

// Runs the program to its end. Its standard output goes to /dev/null unless readReport, when
// the first line it prints is taken as the time it reports; its standard error goes to
// errorFile when one is named; environment holds NAME=VALUE entries added to this process's own.
ProgramRun runProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {},
                      bool readReport = false, const std::string& errorFile = {});

} // namespace bench
