#pragma once
// Other programs the benchmarks start: spawned with posix_spawn, their output read through a pipe.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// CLOCK_MONOTONIC in nanoseconds: one clock for every process of the machine.
std::int64_t monotonicNs();

// The processor time of a process's live threads, from the scheduler's own accounting
// (/proc/PID/task/TID/schedstat): time run, and time spent ready to run but waiting for a
// processor. What a start's wall time holds besides them is time blocked: on the X server, on
// another process, on the disk.
struct SchedulerTimes {
    std::int64_t runNs = 0;
    std::int64_t waitingNs = 0;

    SchedulerTimes& operator+=(const SchedulerTimes& other)
    {
        runNs += other.runNs;
        waitingNs += other.waitingNs;
        return *this;
    }
};
SchedulerTimes schedulerTimes(pid_t pid);
// The process's page faults so far that needed no disk (minor), and its user and system time, in ns.
struct ProcessCounts {
    std::int64_t minorFaults = 0;
    std::int64_t userNs = 0;
    std::int64_t systemNs = 0;

    ProcessCounts& operator+=(const ProcessCounts& other)
    {
        minorFaults += other.minorFaults;
        userNs += other.userNs;
        systemNs += other.systemNs;
        return *this;
    }
};
ProcessCounts processCounts(pid_t pid);
// The processor time of the children the process has reaped (cutime and cstime, in ns, clock
// ticks): a table reader that has ended is no longer in the process tree.
std::int64_t reapedChildrenNs(pid_t pid);
// The processes whose parent is pid (found in /proc), e.g. a helper process a program started.
std::vector<pid_t> childProcesses(pid_t pid);

// A program left running while the benchmark works with it; its standard output is read line by
// line, its standard error goes to errorFile when one is named. environment holds NAME=VALUE
// entries added to this process's own. The destructor ends the program (SIGTERM) and reaps it.
class RunningProgram {
public:
    RunningProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {},
                   const std::string& errorFile = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    std::int64_t startedNs() const { return startedNs_; } // just before the process was spawned
    pid_t pid() const { return pid_; }
    // The next line the program prints, without its end; throws when none comes in time.
    std::string readLine(int timeoutMs = 20000);
    // Waits for the program's own end; returns its exit code (-1: killed or still running).
    int wait(int timeoutMs = 20000);

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string pending_;
    std::int64_t startedNs_ = 0;
};

} // namespace bench
