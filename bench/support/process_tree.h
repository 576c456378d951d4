#pragma once
// A started program and every process it started in turn (the window and its table reader):
// their processor time and their share of memory, read from /proc while they run.
#include "support/process_timing.h"

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace bench {

// The process and its descendants that are alive now, the process first.
std::vector<pid_t> processTree(pid_t root);

// The scheduler's accounting summed over the tree's live threads: time run (user and system),
// and time spent ready to run but waiting for a processor; the time run adds that of the
// children the tree's processes have reaped (a table reader that ended once its copies were in).
SchedulerTimes treeSchedulerTimes(pid_t root);

// Proportional set sizes summed over the tree (/proc/PID/smaps_rollup), in bytes: each page a
// process maps counted as its share among the processes that map it; and that of the anonymous
// pages alone (the heap, the stacks, copied-on-write pages), which no file backs.
struct ProportionalMemory {
    std::int64_t pssBytes = 0;
    std::int64_t pssAnonBytes = 0;
    int processes = 0;
};
ProportionalMemory treeProportionalMemory(pid_t root);

} // namespace bench
