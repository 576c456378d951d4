/*
 * Reads processor times, page faults and parent links from /proc, and starts other programs with a
 * pipe on their standard output. The /proc readers give zeros or an empty list for a process that
 * is already gone when they open it, since processes may end while they are being looked at. A
 * RunningProgram spawns in its constructor, collects output in pending_ for readLine, and is
 * reaped either by wait or by the destructor. A positive pid_ marks a child not yet reaped, and
 * both rely on it.
 */
#include "support/process_timing.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace bench {

std::int64_t monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

SchedulerTimes schedulerTimes(pid_t pid)
{
    SchedulerTimes times;
    std::error_code error;
    // Threads that have ended are no longer listed, so their time drops out of the sum and a later
    // reading can be lower than an earlier one.
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream stat(task.path() / "schedstat");
        std::int64_t run = 0;
        std::int64_t waiting = 0;
        // The first two numbers of schedstat are used. A thread that ends between the listing and
        // the read fails here and is left out.
        if (stat >> run >> waiting) {
            times.runNs += run;
            times.waitingNs += waiting;
        }
    }
    return times;
}

namespace {

// The fields of /proc/PID/stat after the command, which may hold blanks and parentheses.
std::vector<std::string> statFields(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The last parenthesis ends the command even if the command holds some itself: "12 (a) b) S 1"
    // leaves "S 1", so fields[0] is S and fields[1] is 1.
    const std::size_t end = line.rfind(')');
    std::vector<std::string> fields;
    if (end == std::string::npos)
        return fields;
    std::istringstream rest(line.substr(end + 1));
    for (std::string field; rest >> field;)
        fields.push_back(field);
    return fields;
}

} // namespace

ProcessCounts processCounts(pid_t pid)
{
    const std::vector<std::string> fields = statFields(pid); // fields[0] is the state, field 3 of stat
    ProcessCounts counts;
    // The highest index read below is 12, so 13 fields are needed; a process that is gone has none
    // and gives zeros.
    if (fields.size() < 13)
        return counts;
    // At 100 ticks a second a tick is 10'000'000 ns, so 7 ticks become 70 ms; times from here are
    // no finer than one tick.
    const std::int64_t tickNs = 1'000'000'000 / sysconf(_SC_CLK_TCK);
    counts.minorFaults = std::stoll(fields[7]); // minflt, field 10
    counts.userNs = std::stoll(fields[11]) * tickNs; // utime, field 14
    counts.systemNs = std::stoll(fields[12]) * tickNs; // stime, field 15
    return counts;
}

std::int64_t reapedChildrenNs(pid_t pid)
{
    const std::vector<std::string> fields = statFields(pid);
    if (fields.size() < 15)
        return 0;
    const std::int64_t tickNs = 1'000'000'000 / sysconf(_SC_CLK_TCK);
    // These fields grow only when a child is waited for, so a child still running is not in them.
    return (std::stoll(fields[13]) + std::stoll(fields[14])) * tickNs; // cutime, cstime: fields 16, 17
}

std::vector<pid_t> childProcesses(pid_t pid)
{
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // /proc also holds entries that are not processes; only names made of digits are process
        // numbers.
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const pid_t candidate = pid_t(std::stol(name));
        const std::vector<std::string> fields = statFields(candidate);
        // The size check passes over a process that ended after it was listed.
        if (fields.size() > 1 && std::stol(fields[1]) == pid) // ppid, field 4
            children.push_back(candidate);
    }
    return children;
}

namespace {

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& added)
{
    std::vector<std::string> merged(added);
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        // The name keeps its '=', so an added "PATH=..." replaces PATH but not PATHX. The added
        // entries stand first, and inherited ones follow unless overridden.
        const std::string name = text.substr(0, text.find('=') + 1);
        bool overridden = false;
        for (const std::string& a : added)
            overridden = overridden || a.compare(0, name.size(), name) == 0;
        if (!overridden)
            merged.push_back(text);
    }
    return merged;
}

// The pointers lead into the strings themselves, so the vector must outlive the list and stay
// unchanged. The null at the end is what posix_spawn needs to find the end.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> list;
    for (std::string& s : strings)
        list.push_back(s.data());
    list.push_back(nullptr);
    return list;
}

int remainingMs(std::int64_t deadlineNs)
{
    // Clamped to 0 because poll takes a negative timeout as no limit. Less than a whole
    // millisecond left also counts as 0.
    return int(std::max<std::int64_t>(0, (deadlineNs - monotonicNs()) / 1'000'000));
}

} // namespace

RunningProgram::RunningProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                               const std::string& errorFile)
{
    std::vector<std::string> args(arguments);
    std::vector<std::string> env = mergedEnvironment(environment);
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(env);

    int pipeEnds[2] = {-1, -1};
    // O_CLOEXEC closes both pipe ends in the started program; the copy that dup2 makes as its
    // standard output does not carry the flag and stays open.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    // Without a file name the program shares this process's standard error.
    if (!errorFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);

    startedNs_ = monotonicNs();
    // posix_spawn does not search PATH, so the first argument must be a path to the executable.
    const int rc = posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // With this end left open here, readLine would not see the end of the output once the program
    // has ended.
    close(pipeEnds[1]);
    output_ = pipeEnds[0];
    // The destructor does not run when a constructor throws, so the read end is closed by hand.
    if (rc != 0) {
        close(output_);
        pid_ = -1;
        throw std::runtime_error("cannot start " + arguments.front() + ": " + std::strerror(rc));
    }
}

RunningProgram::~RunningProgram()
{
    // After wait has reaped the program pid_ is -1, and kill with -1 would signal every process
    // this user may signal.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    close(output_);
}

std::string RunningProgram::readLine(int timeoutMs)
{
    // One deadline covers all reads of this call, so output arriving in small pieces does not
    // extend the time.
    const std::int64_t deadline = monotonicNs() + std::int64_t(timeoutMs) * 1'000'000;
    for (;;) {
        // A read may bring several lines: from "a\nb\nc" this returns "a" and leaves "b\nc", and
        // the next call returns "b" without reading.
        const std::size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        pollfd ready{output_, POLLIN, 0};
        if (poll(&ready, 1, remainingMs(deadline)) <= 0)
            throw std::runtime_error("the program printed nothing in time");
        char chunk[4096];
        const ssize_t got = read(output_, chunk, sizeof chunk);
        // 0 is the end of the output. Text left without a newline stays in pending_ and is not
        // returned.
        if (got <= 0)
            throw std::runtime_error("the program ended before it printed its line");
        pending_.append(chunk, std::size_t(got));
    }
}

int RunningProgram::wait(int timeoutMs)
{
    const std::int64_t deadline = monotonicNs() + std::int64_t(timeoutMs) * 1'000'000;
    while (pid_ > 0) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Marks the program as reaped, so pid() is -1 from here and a further wait returns -1
            // at once.
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        // Tested after waitpid, so even a timeout of 0 looks once. The program keeps running after
        // a timeout.
        if (remainingMs(deadline) == 0)
            return -1;
        usleep(2000);
    }
    return -1;
}

} // namespace bench
