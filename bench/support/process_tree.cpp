/*
 * Walks from a process to its living descendants and adds up their processor time and memory. Both
 * sums take a new list from processTree at each call, so helpers that start or end between two
 * calls are accounted for. The list is gathered while the processes run, so one may end before its
 * figures are read; it then adds nothing.
 */
#include "support/process_tree.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace bench {
namespace {

// The children of a process, as each of its threads lists those it started
// (/proc/PID/task/TID/children): no walk of every process of the machine.
std::vector<pid_t> childrenOf(pid_t process)
{
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/task", error)) {
        std::ifstream list(task.path() / "children");
        for (pid_t child = 0; list >> child;)
            children.push_back(child);
    }
    return children;
}

} // namespace

std::vector<pid_t> processTree(pid_t root)
{
    std::vector<pid_t> tree{root};
    // Goes by index because the list grows during the walk: with 10 having children 11 and 12, and
    // 11 having 13, it becomes 10, 11, 12, 13. The root is listed even if it has ended.
    for (std::size_t next = 0; next < tree.size(); ++next)
        for (const pid_t child : childrenOf(tree[next]))
            tree.push_back(child);
    return tree;
}

SchedulerTimes treeSchedulerTimes(pid_t root)
{
    SchedulerTimes times;
    for (const pid_t process : processTree(root)) {
        times += schedulerTimes(process);
        // A reaped child has left the tree, so its time is not counted twice. Only its run time is
        // added, not its waiting time.
        times.runNs += reapedChildrenNs(process);
    }
    return times;
}

ProportionalMemory treeProportionalMemory(pid_t root)
{
    ProportionalMemory memory;
    for (const pid_t process : processTree(root)) {
        std::ifstream rollup("/proc/" + std::to_string(process) + "/smaps_rollup");
        bool read = false;
        for (std::string line; std::getline(rollup, line);) {
            std::istringstream fields(line);
            std::string key;
            std::int64_t kib = 0;
            // Passes over lines without a number in second place, such as the address range that
            // heads the file.
            if (!(fields >> key >> kib))
                continue;
            if (key == "Pss:")
                memory.pssBytes += kib * 1024;
            else if (key == "Pss_Anon:")
                memory.pssAnonBytes += kib * 1024;
            read = true;
        }
        // Counts only processes whose figures could be read; one that has ended but is not yet
        // reaped has none.
        memory.processes += read ? 1 : 0;
    }
    return memory;
}

} // namespace bench
