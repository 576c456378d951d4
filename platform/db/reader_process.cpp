/*
 * Runs the table reader as a child process joined to this one by a socket pair, and puts the way
 * it ended into words. start() spawns it with chosen descriptors, arguments and environment, then
 * sets the watch on its pid. After that the socket and the pid are given up together, by stop(),
 * reap(), reapIfEnded() or a takeOver() into another object, and -1 in both means that no reader
 * is held. The status that reap() or reapIfEnded() yields is what endingOf() reads, while
 * givenUpByTheWatch() words the endings of a reader that still runs.
 */
#include "platform/db/reader_process.h"

#include "platform/base/codepage.h"
#include "platform/base/module_path.h"
#include "platform/db/database_error.h"
#include "platform/db/shared/reader_protocol.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace db::detail {
namespace {

using namespace shared;

// The descriptor the reader finds its socket at.
constexpr int kReaderFd = 3;

// The signals a reader gets from its own faults; any other one was sent from outside.
bool crashSignal(int signal)
{
    for (const int own : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
        if (signal == own)
            return true;
    return false;
}

// The address space the reader inherits from this process, in MB; 0 for no limit.
quint64 memoryLimitMb()
{
    // The lower of the two limits counts, since the reader meets that one first; 0 stands for none
    // found yet.
    quint64 limit = 0;
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit value{};
        if (::getrlimit(resource, &value) == 0 && value.rlim_cur != RLIM_INFINITY)
            limit = limit == 0 ? value.rlim_cur : std::min<quint64>(limit, value.rlim_cur);
    }
    // Bytes to MB: a limit of 2147483648 bytes gives 2048.
    return limit >> 20;
}

QString memoryRanOut()
{
    const quint64 limit = memoryLimitMb();
    if (limit == 0)
        return QStringLiteral("memory ran out: the table reader could not get the memory it needs");
    return QStringLiteral("memory ran out: the table reader may use no more than %1 MB (ulimit -v)").arg(limit);
}

QString endedFromOutside(int signal)
{
    return QStringLiteral("the table reader was ended from outside (signal %1)").arg(signal);
}

} // namespace

// Only Stuck sets the ending's second member, as a crash does in endingOf(): these two are blamed
// on the file, the other verdicts are not.
std::optional<ReaderEnding> givenUpByTheWatch(ReaderWatch::Verdict verdict)
{
    switch (verdict) {
    case ReaderWatch::Verdict::Working:
        return std::nullopt;
    case ReaderWatch::Verdict::Stuck:
        // Not kept: the next lookup tries again rather than trust one time limit.
        return ReaderEnding{
            QStringLiteral("did not finish reading %1: it made no progress in %2 seconds of its processor time")
                .arg(kWhat)
                .arg(kDriverTimeLimitMs / 1000),
            true, false};
    case ReaderWatch::Verdict::Stalled:
        return ReaderEnding{
            QStringLiteral(
                "the table reader made no progress for %1 seconds: it is stopped, or its disk does not answer")
                .arg(kStallLimitMs / 1000),
            false};
    case ReaderWatch::Verdict::Unanswered:
        return givenUpUnanswered(answerLimitMs());
    }
    return std::nullopt;
}

ReaderEnding givenUpUnanswered(int limitMs)
{
    return {QStringLiteral(
                "the table reader did not answer within %1 seconds of its processor time, though it kept working")
                .arg(limitMs / 1000),
            false};
}

// Takes the raw status from waitpid. The signal is tested first because an exit code has a meaning
// only for a process that exited by itself.
ReaderEnding ReaderProcess::endingOf(int status)
{
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (crashSignal(signal))
            return {QStringLiteral("crashed while reading %1 (signal %2)").arg(kWhat).arg(signal), true};
        return {endedFromOutside(signal), false};
    }
    const int code = WEXITSTATUS(status);
    if (code == kExitOutOfMemory)
        return {memoryRanOut(), false};
    // The reader can report a signal through its exit code, as the base plus the signal's number:
    // base + 15 reads as signal 15. The range covers signals 1 to 64.
    if (code > kExitSignalFromOutside && code < kExitSignalFromOutside + 65)
        return {endedFromOutside(code - kExitSignalFromOutside), false};
    // The dynamic loader exits with 127 when it cannot load a library. Too little address space
    // can cause that as well, so a limit in force is named with the reason.
    if (code == 127) {
        const QString why =
            QStringLiteral("the table reader cannot be started: the libraries it needs cannot be loaded");
        return {memoryLimitMb() ? why + QStringLiteral(" (") + memoryRanOut() + QLatin1Char(')') : why, false};
    }
    return {QStringLiteral("the table reader stopped (exit status %1)").arg(code), false};
}

namespace {

QByteArray& readerForTesting()
{
    static QByteArray program;
    return program;
}

// What unixODBC (its configuration folders and user file), mdbtools (its MDB* options) and the
// text conversion (the locale) read; the libraries' own search path; the sanitizers' options;
// which of its messages Qt shows, and how.
bool readerNeeds(const char* entry)
{
    static const char* const names[] = {"HOME",
                                        "LANG",
                                        "LANGUAGE",
                                        "TZ",
                                        "TMPDIR",
                                        "ODBCSYSINI",
                                        "ODBCINI",
                                        "ODBCINSTINI",
                                        "ODBCSEARCH",
                                        "LD_LIBRARY_PATH",
                                        "ASAN_OPTIONS",
                                        "UBSAN_OPTIONS",
                                        "LSAN_OPTIONS",
                                        "QT_LOGGING_RULES",
                                        "QT_MESSAGE_PATTERN"};
    const char* equals = std::strchr(entry, '=');
    if (!equals)
        return false;
    // Only the part before the equals sign is compared, and as a whole: "LANG=C" matches LANG,
    // while "LANGX=C" matches nothing.
    const std::string_view name(entry, std::size_t(equals - entry));
    if (name.starts_with("LC_") || name.starts_with("MDB"))
        return true;
    for (const char* needed : names)
        if (name == needed)
            return true;
    return false;
}

} // namespace

QByteArray tableReaderBeside(const QByteArray& executable)
{
    // "/opt/app/project1" gives "/opt/app/project1-reader". A path without a slash gives an empty
    // result, which start() reports as a missing reader.
    const qsizetype slash = executable.lastIndexOf('/');
    return slash < 0 ? QByteArray() : executable.left(slash + 1) + "project1-reader";
}

QByteArray tableReaderProgram()
{
    if (!readerForTesting().isEmpty())
        return readerForTesting();
    return tableReaderBeside(base::executableFile());
}

void setTableReaderForTesting(const QByteArray& program) { readerForTesting() = program; }

// Serves both the spawn and the ticket of a reader started ahead. Entries keep the order of
// environ, and the ticket compares them in that order.
std::vector<std::string> tableReaderEnvironment()
{
    std::vector<std::string> environment;
    bool charsetSet = false;
    for (char** entry = environ; *entry; ++entry) {
        if (!readerNeeds(*entry))
            continue;
        environment.emplace_back(*entry);
        // The 17 characters include the equals sign, so a variable set to nothing still counts as
        // set and keeps the default below from being added.
        charsetSet = charsetSet || std::strncmp(*entry, "MDB_JET3_CHARSET=", 17) == 0;
    }
    if (!charsetSet)
        environment.emplace_back("MDB_JET3_CHARSET=CP950");
    return environment;
}

// Call it only while no reader is held: the pid and the socket are overwritten, and an earlier
// child could then be neither stopped nor reaped. On a throw no reader is held.
void ReaderProcess::start(const QString& dataSource, const QByteArray& driver, const DatabaseFile& file)
{
    const QByteArray path = tableReaderProgram();
    if (path.isEmpty() || ::access(path.constData(), X_OK) != 0) {
        const QString shown =
            path.isEmpty() ? QStringLiteral("project1-reader") : base::cp950::fileNameForDisplay(path);
        throw EDatabaseError(QStringLiteral("the engine's table reader %1 is missing or cannot be run: %2")
                                 .arg(shown, QString::fromLocal8Bit(std::strerror(path.isEmpty() ? ENOENT : errno))));
    }
    // Both ends close on exec, so a program started elsewhere in this process does not inherit
    // them. The reader gets its end through the duplicate made below.
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        throw EDatabaseError(
            QStringLiteral("the table reader cannot be started: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries these actions out in the order added. The socket is duplicated before 0, 1
    // and 2 are replaced, because its own number may be one of those when this process runs with a
    // standard descriptor closed.
    posix_spawn_file_actions_adddup2(&actions, sockets[1], kReaderFd);
    // The reader's own messages go to this program's stderr, when it has one; what a damaged
    // file makes the driver print, it prints to nobody.
    const bool ownStderr =
        sockets[0] != STDERR_FILENO && sockets[1] != STDERR_FILENO && ::fcntl(STDERR_FILENO, F_GETFD) != -1;
    // Has to precede the opening of /dev/null at 2, or the log would be a copy of that.
    if (ownStderr)
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, kReaderLogFd);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Whatever else this process holds open (its launcher's descriptors too) stays here.
    posix_spawn_file_actions_addclosefrom_np(&actions, ownStderr ? kReaderLogFd + 1 : kReaderFd + 1);

    const QByteArray fd = QByteArray::number(kReaderFd);
    const QByteArray name = dataSource.toUtf8();
    const QByteArray width = QByteArray::number(file.bytesPerChar);
    // The reader reads its arguments by position. The pointers lead into the byte arrays above,
    // which have to live until the spawn returns.
    char* argv[] = {const_cast<char*>(path.constData()),
                    const_cast<char*>(fd.constData()),
                    const_cast<char*>(name.constData()),
                    const_cast<char*>(file.location.constData()),
                    const_cast<char*>(width.constData()),
                    const_cast<char*>(driver.constData()),
                    nullptr};
    // Complete before the pointers are taken: adding an entry later could move the strings and
    // leave envp dangling.
    std::vector<std::string> environment = tableReaderEnvironment();
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    // The error comes back as the result, not in errno, hence strerror(rc) below.
    const int rc = posix_spawn(&pid_, path.constData(), &actions, nullptr, argv, envp.data());
    // This process's copy of the reader's end is closed next, whatever the result. Kept open, it
    // would hide the reader's end from hungUp() and from reads.
    posix_spawn_file_actions_destroy(&actions);
    ::close(sockets[1]);
    if (rc != 0) {
        ::close(sockets[0]);
        // A failed spawn leaves the pid unspecified, so it is set back by hand.
        pid_ = -1;
        throw EDatabaseError(
            QStringLiteral("the table reader cannot be started: %1").arg(QString::fromLocal8Bit(std::strerror(rc))));
    }
    socket_ = sockets[0];
    watch_.start(pid_);
}

// May be called with no reader held. The wait after the kill keeps the child from staying behind
// as a zombie.
void ReaderProcess::stop()
{
    if (running()) {
        // The reader holds nothing worth finishing: the file is only read.
        ::kill(pid_, SIGKILL);
        ::close(socket_);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    }
    forget();
}

void ReaderProcess::takeOver(ReaderProcess& other)
{
    stop();
    socket_ = other.socket_;
    pid_ = other.pid_;
    // The watch comes along with what it has measured so far, so the limits are not counted afresh
    // from the hand-over.
    watch_ = other.watch_;
    other.forget();
}

// Needs a reader to be held: with a pid of -1, waitpid would take any child. It sends no signal
// and blocks until the reader ends; the socket is closed first so that a reader waiting on it is
// released.
int ReaderProcess::reap()
{
    ::close(socket_);
    socket_ = -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
    return status;
}

// Returns at once. waitpid gives 0 while the reader still runs, so status means something only
// when the result is true.
bool ReaderProcess::reapIfEnded(int& status)
{
    if (!running() || ::waitpid(pid_, &status, WNOHANG) != pid_)
        return false;
    ::close(socket_);
    forget();
    return true;
}

bool ReaderProcess::hungUp() const
{
    // Asks without waiting and reads nothing, so replies sent before the reader hung up may still
    // be in the socket. POLLRDHUP has to be requested; POLLHUP and POLLERR are reported unasked.
    pollfd peer{socket_, POLLRDHUP, 0};
    return running() && ::poll(&peer, 1, 0) == 1 && (peer.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
}

// Closes and reaps nothing: the caller has done so already, or another object now owns both.
void ReaderProcess::forget()
{
    socket_ = -1;
    pid_ = -1;
}

} // namespace db::detail
