#include "platform/db/reader_watch.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace db::detail {
namespace {

QByteArray readProcFile(pid_t pid, const char* name)
{
    const QByteArray path = "/proc/" + QByteArray::number(pid) + '/' + name;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char text[1024];
    const ssize_t length = ::read(fd, text, sizeof text);
    ::close(fd);
    return length > 0 ? QByteArray(text, int(length)) : QByteArray();
}

// The bytes the process has read, from files and its socket alike; -1 where the system does not tell.
std::int64_t bytesRead(pid_t pid)
{
    const QByteArray io = readProcFile(pid, "io");
    if (!io.startsWith("rchar:"))
        return -1;
    return io.mid(6, io.indexOf('\n') - 6).trimmed().toLongLong();
}

struct ProcessorUse {
    std::int64_t timeMs = -1; // all the process's threads, user and system; -1 where the system does not tell
    bool runnable = false; // running, or waiting for a processor
};

ProcessorUse processorUse(pid_t pid)
{
    const QByteArray stat = readProcFile(pid, "stat");
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0)
        return {};
    // After the name: state, ppid, ..., utime (the 12th), stime (the 13th), in clock ticks.
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    if (fields.size() < 13)
        return {};
    static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const std::int64_t ticks = fields[11].toLongLong() + fields[12].toLongLong();
    return {ticksPerSecond > 0 ? ticks * 1000 / ticksPerSecond : -1, fields[0] == "R"};
}

int& answerLimitForTesting()
{
    static int limit = 0;
    return limit;
}

} // namespace

int answerLimitMs() { return answerLimitForTesting() > 0 ? answerLimitForTesting() : kAnswerLimitMs; }

void setAnswerLimitForTesting(int ms) { answerLimitForTesting() = ms; }

void ReaderWatch::start(pid_t pid)
{
    pid_ = pid;
    bytesRead_ = cpuMs_ = -1;
    progressed();
}

void ReaderWatch::progressed()
{
    silentCpuMs_ = 0;
    readsMoved();
}

void ReaderWatch::readsMoved()
{
    stuckCpuMs_ = stalledMs_ = 0;
    sinceLook_.start();
}

ReaderWatch::Verdict ReaderWatch::look()
{
    // A pause of the window's own (stopped, or busy elsewhere) is not held against the reader.
    const qint64 elapsed = std::min<qint64>(sinceLook_.restart(), 2 * qint64{kWatchIntervalMs});
    const std::int64_t read = bytesRead(pid_);
    const ProcessorUse use = processorUse(pid_);
    const std::int64_t cpu = use.timeMs;
    const std::int64_t spent = cpuMs_ >= 0 && cpu >= 0 ? cpu - cpuMs_ : 0;
    const bool known = cpuMs_ >= 0;
    cpuMs_ = cpu;
    silentCpuMs_ += cpu < 0 ? elapsed : spent;
    if (silentCpuMs_ > answerLimitMs())
        return Verdict::Unanswered;
    if (read != bytesRead_) {
        bytesRead_ = read;
        readsMoved();
        return Verdict::Working;
    }
    if (cpu < 0 || !known) {
        // Nothing to measure by: the time passes as if it had all been spent.
        stuckCpuMs_ += cpu < 0 ? elapsed : 0;
        stalledMs_ += elapsed;
    } else if (spent > 0) {
        stuckCpuMs_ += spent;
        stalledMs_ = 0;
    } else if (!use.runnable) {
        stalledMs_ += elapsed;
    }
    if (stuckCpuMs_ > kDriverTimeLimitMs)
        return Verdict::Stuck;
    if (stalledMs_ > kStallLimitMs)
        return Verdict::Stalled;
    return Verdict::Working;
}

} // namespace db::detail
