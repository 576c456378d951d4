#include "platform/db/contained_source.h"

#include "platform/db/engine.h"
#include "platform/db/reader_protocol.h"
#include "platform/codepage.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <string_view>
#include <utility>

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

using namespace reader;

// What one event-loop turn takes in: a few hundred microseconds of copying at most.
constexpr std::size_t kSliceBytes = 256 * 1024;
constexpr int kReaderFd = 3;

QString folded(const QString& name) { return name.toCaseFolded(); }

// What the driver could not finish, for each file as it is now: a part that hung or crashed
// the driver once does so again, so it is not tried again until the file changes.
std::map<QString, QString>& verdicts()
{
    static std::map<QString, QString> known;
    return known;
}

const QString kCatalogKey = QStringLiteral("\n");

TableInfo parseMeta(const QByteArray& payload)
{
    const QList<QByteArray> lines = payload.split('\n');
    TableInfo info;
    info.name = QString::fromUtf8(lines.value(0));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> parts = lines[i].split('\t');
        if (parts.size() == 3)
            info.columns.push_back({QString::fromUtf8(parts[0]), QString::fromUtf8(parts[1]), parts[2].toInt()});
    }
    return info;
}

// What the driver did, with "%WHAT%" standing for the part of the file it was reading.
const QString kWhat = QStringLiteral("%WHAT%");

// How long a start or a lookup waits before the wait pointer shows.
constexpr int kVisibleWaitMs = 500;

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
    quint64 limit = 0;
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit value{};
        if (::getrlimit(resource, &value) == 0 && value.rlim_cur != RLIM_INFINITY)
            limit = limit == 0 ? value.rlim_cur : std::min<quint64>(limit, value.rlim_cur);
    }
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

ContainedSource::Ending ContainedSource::endingOf(int status)
{
    using namespace reader;
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (crashSignal(signal))
            return {QStringLiteral("crashed while reading %1 (signal %2)").arg(kWhat).arg(signal), true};
        return {endedFromOutside(signal), false};
    }
    const int code = WEXITSTATUS(status);
    if (code == kExitOutOfMemory)
        return {memoryRanOut(), false};
    if (code > kExitSignalFromOutside && code < kExitSignalFromOutside + 65)
        return {endedFromOutside(code - kExitSignalFromOutside), false};
    if (code == 127) {
        const QString why = QStringLiteral("the table reader cannot be started: the libraries it needs cannot be loaded");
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

QByteArray executablePath()
{
    char path[PATH_MAX + 1];
    const ssize_t length = ::readlink("/proc/self/exe", path, PATH_MAX);
    return length > 0 ? QByteArray(path, int(length)) : QByteArray();
}

// What unixODBC (its configuration folders and user file), mdbtools (its MDB* options) and the
// text conversion (the locale) read; the libraries' own search path; the sanitizers' options.
bool readerNeeds(const char* entry)
{
    static const char* const names[] = {"HOME", "LANG", "LANGUAGE", "TZ", "TMPDIR", "ODBCSYSINI", "ODBCINI", "ODBCINSTINI",
                                        "ODBCSEARCH", "LD_LIBRARY_PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};
    const char* equals = std::strchr(entry, '=');
    if (!equals)
        return false;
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
    const qsizetype slash = executable.lastIndexOf('/');
    return slash < 0 ? QByteArray() : executable.left(slash + 1) + "project1-reader";
}

QByteArray tableReaderProgram()
{
    if (!readerForTesting().isEmpty())
        return readerForTesting();
    return tableReaderBeside(executablePath());
}

void setTableReaderForTesting(const QByteArray& program) { readerForTesting() = program; }

std::vector<std::string> tableReaderEnvironment()
{
    std::vector<std::string> environment;
    bool charsetSet = false;
    for (char** entry = environ; *entry; ++entry) {
        if (!readerNeeds(*entry))
            continue;
        environment.emplace_back(*entry);
        charsetSet = charsetSet || std::strncmp(*entry, "MDB_JET3_CHARSET=", 17) == 0;
    }
    if (!charsetSet)
        environment.emplace_back("MDB_JET3_CHARSET=CP950");
    return environment;
}

ContainedSource::ContainedSource(QString dataSource, DatabaseFile file, Adopt adopt)
    : dataSource_(std::move(dataSource)), file_(std::move(file)), adopt_(std::move(adopt))
{
}

ContainedSource::~ContainedSource() { stop(); }

void ContainedSource::start()
{
    const QByteArray path = tableReaderProgram();
    if (path.isEmpty() || ::access(path.constData(), X_OK) != 0) {
        const QString shown = path.isEmpty() ? QStringLiteral("project1-reader") : cp950::fileNameForDisplay(path);
        throw EDatabaseError(QStringLiteral("the engine's table reader %1 is missing or cannot be run: %2")
                                 .arg(shown, QString::fromLocal8Bit(std::strerror(path.isEmpty() ? ENOENT : errno))));
    }
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        throw EDatabaseError(QStringLiteral("the table reader cannot be started: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // What a damaged file makes the driver print, it prints to nobody.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], kReaderFd);
    // Whatever else this process holds open (its launcher's descriptors too) stays here.
    posix_spawn_file_actions_addclosefrom_np(&actions, kReaderFd + 1);

    const QByteArray fd = QByteArray::number(kReaderFd);
    const QByteArray name = dataSource_.toUtf8();
    const QByteArray width = QByteArray::number(file_.bytesPerChar);
    char* argv[] = {const_cast<char*>(path.constData()), const_cast<char*>(fd.constData()), const_cast<char*>(name.constData()),
                    const_cast<char*>(file_.location.constData()), const_cast<char*>(width.constData()), nullptr};
    std::vector<std::string> environment = tableReaderEnvironment();
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const int rc = posix_spawn(&pid_, path.constData(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(sockets[1]);
    if (rc != 0) {
        ::close(sockets[0]);
        pid_ = -1;
        throw EDatabaseError(QStringLiteral("the table reader cannot be started: %1").arg(QString::fromLocal8Bit(std::strerror(rc))));
    }
    socket_ = sockets[0];
    headerFill_ = 0;
    catalogCame_ = connectFailed_ = false;
    interruption_.clear();
    watch_.start(pid_);
}

void ContainedSource::stop()
{
    // Only disabled: this may run inside their own signals.
    if (notifier_)
        notifier_->setEnabled(false);
    if (ticker_)
        ticker_->stop();
    if (running()) {
        // The reader holds nothing worth finishing: the file is only read.
        ::kill(pid_, SIGKILL);
        ::close(socket_);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    socket_ = -1;
    pid_ = -1;
    sqlite3_free(image_);
    image_ = nullptr;
    requested_.clear();
}

QString ContainedSource::verdict(const QString& key) const
{
    const auto found = verdicts().find(file_.identity + QLatin1Char('\n') + key);
    return found == verdicts().end() ? QString() : found->second;
}

bool ContainedSource::fileChanged() const { return fileIdentity(file_.location) != file_.identity; }

void ContainedSource::reapReader()
{
    ::close(socket_);
    socket_ = -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    readerGone(endingOf(status));
}

// What the reader was at when it failed is what the driver cannot do with this file, if the
// failure was the driver's; any other ending fails only the wait it interrupted.
void ContainedSource::readerGone(const Ending& ending)
{
    QString key;
    QString reason;
    QString why = ending.what;
    if (!ending.fileFault) {
        interruption_ = why;
    } else if (connectFailed_) {
        // The driver said why it could not open the file; that is the failure.
    } else if (!catalogCame_) {
        key = kCatalogKey;
        reason = QStringLiteral("the database file %1 is damaged: the driver %2").arg(file_.path, why.replace(kWhat, QStringLiteral("its catalog")));
    } else if (!requested_.empty()) {
        key = requested_.front();
        reason = QStringLiteral("the table is damaged: the driver %1").arg(why.replace(kWhat, QStringLiteral("it")));
    }
    if (!key.isEmpty())
        verdicts()[file_.identity + QLatin1Char('\n') + key] = reason;
    stop();
}

void ContainedSource::replaceIfEnded()
{
    int status = 0;
    if (!running() || ::waitpid(pid_, &status, WNOHANG) != pid_)
        return;
    ::close(socket_);
    socket_ = -1;
    pid_ = -1;
    const Ending ending = endingOf(status);
    if (ending.fileFault)
        readerGone(ending);
    stop();
    open();
}

std::vector<QString> ContainedSource::open()
{
    const QString known = verdict(kCatalogKey);
    if (!known.isEmpty())
        throw EDatabaseError(known);
    sinceWaitBegan_.start();
    start();
    while (!catalogCame_ && !connectFailed_) {
        if (!awaitProgress() && !connectFailed_) {
            const QString reason = verdict(kCatalogKey);
            if (!reason.isEmpty())
                throw EDatabaseError(reason);
            throw EDatabaseError(interruption_.isEmpty() ? QStringLiteral("the table reader stopped") : interruption_);
        }
    }
    if (connectFailed_) {
        stop();
        if (connectFailure_.isEmpty())
            throw EDatabaseError(QStringLiteral("the driver cannot open the database file %1").arg(file_.path));
        throw EDatabaseError(QStringLiteral("the driver cannot open the database file %1: %2").arg(file_.path, connectFailure_));
    }
    return catalog_;
}

void ContainedSource::request(const QString& key, const QString& table, const QStringList& indexColumns)
{
    if (std::find(requested_.begin(), requested_.end(), key) != requested_.end())
        return;
    const QByteArray payload = table.toUtf8() + '\n' + indexColumns.join(QLatin1Char('\t')).toUtf8();
    if (!send(socket_, kCopy, payload)) {
        reapReader();
        return;
    }
    requested_.push_back(key);
}

void ContainedSource::copyAhead(const QString& table, const QStringList& indexColumns)
{
    const QString key = folded(table);
    if (!running() || handedOver_.count(key) || failed_.count(key) || !verdict(key).isEmpty())
        return;
    request(key, table, indexColumns);
    listen();
}

void ContainedSource::listen()
{
    if (!running() || !QCoreApplication::instance())
        return;
    if (notifier_ && notifier_->socket() != socket_)
        notifier_.reset();
    if (!notifier_) {
        notifier_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { receiveAvailable(); });
    }
    if (!ticker_) {
        ticker_ = std::make_unique<QTimer>();
        ticker_->setInterval(kWatchIntervalMs);
        QObject::connect(ticker_.get(), &QTimer::timeout, [this] { watchAhead(); });
    }
    notifier_->setEnabled(true);
    ticker_->start();
    watch_.progressed();
}

void ContainedSource::receiveAvailable()
{
    if (running() && !receive(kSliceBytes))
        reapReader();
}

// The reader is watched only while it has work: one that has nothing to send and runs without
// progress for the time limit is stuck in the driver.
void ContainedSource::watchAhead()
{
    if (!running() || requested_.empty()) {
        ticker_->stop();
        return;
    }
    pollfd ready{socket_, POLLIN, 0};
    if (::poll(&ready, 1, 0) > 0) {
        watch_.progressed();
        return;
    }
    giveUpIfStuck();
}

// Ends a reader that the watch gives up on; true when it did.
bool ContainedSource::giveUpIfStuck()
{
    switch (watch_.look()) {
    case ReaderWatch::Verdict::Working:
        return false;
    case ReaderWatch::Verdict::Stuck:
        readerGone({QStringLiteral("did not finish reading %1: it made no progress for %2 seconds").arg(kWhat).arg(kDriverTimeLimitMs / 1000),
                    true});
        return true;
    case ReaderWatch::Verdict::Stalled:
        readerGone({QStringLiteral("the table reader made no progress for %1 seconds: it is stopped, or its disk does not answer")
                        .arg(kStallLimitMs / 1000),
                    false});
        return true;
    }
    return false;
}

void ContainedSource::copyNow(const QString& table, const QStringList& indexColumns)
{
    const QString key = folded(table);
    failed_.erase(key); // copied again, as at every first use
    sinceWaitBegan_.start();
    // A reader that dies on another table is replaced; one that keeps dying is given up.
    for (int attempt = 0; !handedOver_.count(key); ++attempt) {
        const QString known = verdict(key);
        if (!known.isEmpty()) {
            if (!fileChanged())
                throw EDatabaseError(known);
            // Another file stands there now: it gets a reading of its own.
            stop();
            file_ = checkDatabaseFile(file_.location);
            continue;
        }
        if (attempt == 3)
            throw EDatabaseError(QStringLiteral("the table reader keeps stopping"));
        replaceIfEnded();
        if (!running())
            open();
        request(key, table, indexColumns);
        while (running() && !handedOver_.count(key) && !failed_.count(key))
            if (!awaitProgress())
                break;
        const auto failure = failed_.find(key);
        if (failure != failed_.end()) {
            const QString reason = failure->second;
            failed_.erase(failure);
            throw EDatabaseError(reason);
        }
        if (!running() && !interruption_.isEmpty())
            throw EDatabaseError(std::exchange(interruption_, QString()));
    }
}

bool ContainedSource::awaitProgress()
{
    waiting_ = true;
    for (;;) {
        pollfd ready{socket_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, kWatchIntervalMs);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled > 0) {
            const bool alive = receive(SIZE_MAX);
            waiting_ = false;
            if (!alive)
                reapReader();
            return alive;
        }
        // The wait pointer shows through a long wait, whatever the reader says.
        if (sinceWaitBegan_.elapsed() > kVisibleWaitMs)
            Engine::reportBusy();
        if (giveUpIfStuck()) {
            waiting_ = false;
            return false;
        }
    }
}

bool ContainedSource::receive(std::size_t budget)
{
    std::size_t taken = 0;
    while (taken < budget) {
        char* target = nullptr;
        std::uint64_t want = 0;
        if (headerFill_ < kHeaderSize) {
            target = header_ + headerFill_;
            want = kHeaderSize - headerFill_;
        } else {
            target = image_ ? reinterpret_cast<char*>(image_) + fill_ : payload_.data() + fill_;
            want = expected_ - fill_;
        }
        if (want > 0) {
            const ssize_t got = ::recv(socket_, target, std::min<std::uint64_t>(want, budget - taken), MSG_DONTWAIT);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            if (got <= 0)
                return false;
            taken += std::size_t(got);
            watch_.progressed();
            if (headerFill_ < kHeaderSize) {
                headerFill_ += std::size_t(got);
                if (headerFill_ < kHeaderSize)
                    continue;
                expected_ = payloadLength(header_);
                fill_ = 0;
                if (header_[0] == kTableImage) {
                    image_ = static_cast<unsigned char*>(sqlite3_malloc64(std::max<std::uint64_t>(expected_, 1)));
                    if (!image_) {
                        // This program's memory, not the reader's and not the file.
                        readerGone({QStringLiteral("memory ran out: the table's copy of %1 MB does not fit in the program's memory")
                                        .arg(qulonglong((expected_ >> 20) + 1)),
                                    false});
                        return true;
                    }
                } else {
                    payload_.resize(qsizetype(expected_));
                }
            } else {
                fill_ += std::uint64_t(got);
            }
        }
        if (headerFill_ == kHeaderSize && fill_ == expected_) {
            dispatch();
            headerFill_ = 0;
            if (!running())
                return true;
        }
    }
    return true;
}

void ContainedSource::dispatch()
{
    switch (header_[0]) {
    case kCatalog:
        catalog_.clear();
        for (const QByteArray& line : payload_.split('\n'))
            if (!line.isEmpty())
                catalog_.push_back(QString::fromUtf8(line));
        catalogCame_ = true;
        break;
    case kConnectFailed:
        connectFailure_ = QString::fromUtf8(payload_);
        connectFailed_ = true;
        break;
    case kProgress:
        if (waiting_)
            Engine::reportBusy();
        break;
    case kTableMeta:
        meta_ = parseMeta(payload_);
        break;
    case kTableImage: {
        TableCopy copy{meta_, image_, expected_};
        image_ = nullptr;
        const QString key = folded(copy.info.name);
        if (!requested_.empty())
            requested_.pop_front();
        try {
            adopt_(copy);
            handedOver_.insert(key);
        } catch (const EDatabaseError& error) {
            failed_[key] = error.message();
        }
        sqlite3_free(copy.image); // whatever the adopter did not take
        break;
    }
    case kTableFailed: {
        const qsizetype end = payload_.indexOf('\n');
        failed_[folded(QString::fromUtf8(payload_.left(end)))] = QString::fromUtf8(payload_.mid(end + 1));
        if (!requested_.empty())
            requested_.pop_front();
        break;
    }
    default:
        break;
    }
    payload_.clear();
}

} // namespace db::detail
