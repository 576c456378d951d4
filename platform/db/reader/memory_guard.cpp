#include "platform/db/reader/memory_guard.h"

#include "platform/db/shared/reader_protocol.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace db::reader {
namespace {

using namespace db::shared;

// The smaller of the address space and data limits the reader inherited, in bytes; 0 for none.
std::atomic<std::uint64_t> memoryLimit{0};
std::atomic<long> pageBytes{4096};

// A crash of the reader's own is the file's fault, unless memory ran out or the signal came
// from another process; those two end the reader with a status that says so.
void onFatalSignal(int signal, siginfo_t* info, void*)
{
    if (info && info->si_code <= 0 && info->si_pid != ::getpid())
        ::_exit(kExitSignalFromOutside + signal);
    if (memoryAllButUsed())
        ::_exit(kExitOutOfMemory);
    ::raise(signal); // the handler is reset: the reader ends by the signal
}

} // namespace

void takeMemoryLimit()
{
    std::uint64_t limit = 0;
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit value{};
        if (::getrlimit(resource, &value) == 0 && value.rlim_cur != RLIM_INFINITY)
            limit = limit == 0 ? value.rlim_cur : std::min<std::uint64_t>(limit, value.rlim_cur);
    }
    memoryLimit = limit;
    pageBytes = ::sysconf(_SC_PAGESIZE);
}

bool memoryAllButUsed()
{
    constexpr std::uint64_t kHeadroom = 32u << 20; // more than one allocation of the driver or of SQLite asks
    const std::uint64_t limit = memoryLimit;
    if (limit == 0)
        return false;
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[128] = {};
    const ssize_t length = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    std::uint64_t pages = 0;
    for (ssize_t i = 0; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
        pages = pages * 10 + std::uint64_t(text[i] - '0');
    return pages * std::uint64_t(pageBytes.load()) + kHeadroom >= limit;
}

void watchFatalSignals()
{
    static char alternateStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
        ::sigaction(signal, &action, nullptr);
}

} // namespace db::reader
