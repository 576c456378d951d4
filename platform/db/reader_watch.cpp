#include "platform/db/reader_watch.h"

#include <QByteArray>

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

// R running, S sleeping, D waiting for a disk, T stopped, ...; '?' where the system does not tell.
char state(pid_t pid)
{
    const QByteArray stat = readProcFile(pid, "stat");
    const qsizetype end = stat.lastIndexOf(')');
    return end >= 0 && end + 2 < stat.size() ? stat.at(end + 2) : '?';
}

} // namespace

void ReaderWatch::start(pid_t pid)
{
    pid_ = pid;
    bytesRead_ = -1;
    progressed();
}

void ReaderWatch::progressed()
{
    stuckMs_ = stalledMs_ = 0;
    sinceLook_.start();
}

ReaderWatch::Verdict ReaderWatch::look()
{
    // A pause of the window's own (stopped, or busy elsewhere) is not held against the reader.
    const qint64 elapsed = std::min<qint64>(sinceLook_.restart(), 2 * kWatchIntervalMs);
    const std::int64_t read = bytesRead(pid_);
    if (read != bytesRead_) {
        bytesRead_ = read;
        progressed();
        return Verdict::Working;
    }
    stalledMs_ += elapsed;
    const char now = state(pid_);
    if (now == 'R' || now == '?')
        stuckMs_ += elapsed;
    if (stuckMs_ > kDriverTimeLimitMs)
        return Verdict::Stuck;
    if (stalledMs_ > kStallLimitMs)
        return Verdict::Stalled;
    return Verdict::Working;
}

} // namespace db::detail
