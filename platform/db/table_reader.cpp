#include "platform/db/table_reader.h"

#include "platform/db/engine.h"
#include "platform/db/odbc_source.h"
#include "platform/db/reader_protocol.h"
#include "platform/db/sqlite_functions.h"

#include <QStringList>

#include <sql.h>
#include <sqlext.h>
#include <odbcinst.h>
#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <new>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace db::detail {
namespace {

using namespace reader;

// The frames of the reader's two threads, each whole: the copies and the reports of its work.
class Channel {
public:
    explicit Channel(int socket) : socket_(socket) {}
    int socket() const { return socket_; }
    bool send(Kind kind, const QByteArray& payload) { return send(kind, payload.constData(), std::uint64_t(payload.size())); }
    bool send(Kind kind, const void* payload, std::uint64_t length)
    {
        const std::lock_guard lock(mutex_);
        return reader::send(socket_, kind, payload, length);
    }
    // Sends nothing while a copy is on its way: that is progress enough.
    bool trySend(Kind kind, const char* payload, std::uint64_t length)
    {
        const std::unique_lock lock(mutex_, std::try_to_lock);
        return lock.owns_lock() && reader::send(socket_, kind, payload, length);
    }

private:
    int socket_;
    std::mutex mutex_;
};

// The smaller of the address space and data limits the reader inherited, in bytes; 0 for none.
std::atomic<std::uint64_t> memoryLimit{0};
std::atomic<long> pageBytes{4096};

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

// Whether the reader has all but used up the memory it may have: whatever failed then failed
// for want of memory, not because of the file. Only calls that are safe in a signal handler.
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

// The statement database's work, counted as SQLite runs it: building an index or an image of a
// long table reads no row and no block, yet is progress.
std::atomic<long> statementSteps{0};

int countStatementSteps(void*)
{
    statementSteps.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

std::int64_t blocksRead()
{
    rusage usage{};
    return ::getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_inblock : 0;
}

// While the reader works, the engine hears every few hundred milliseconds how far it has come:
// the rows fetched, the blocks read from the disk and the statement database's steps. A driver
// that spins moves none of them. The
// thread has a small stack and allocates nothing, so it costs next to nothing of a memory
// limit; where it cannot be had, the engine still sees the reader's reads.
class WorkReports {
public:
    explicit WorkReports(Channel& channel) : channel_(channel)
    {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, 64 * 1024);
        running_ = pthread_create(&thread_, &attributes, &WorkReports::run, this) == 0;
        pthread_attr_destroy(&attributes);
    }
    ~WorkReports()
    {
        if (!running_)
            return;
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        pthread_join(thread_, nullptr);
    }
    WorkReports(const WorkReports&) = delete;
    WorkReports& operator=(const WorkReports&) = delete;

private:
    static void* run(void* self)
    {
        static_cast<WorkReports*>(self)->report();
        return nullptr;
    }
    void report()
    {
        char last[64] = {};
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(kWorkingIntervalMs), [this] { return stopping_; })) {
            char now[64];
            const int length = std::snprintf(now, sizeof now, "%ld %lld %ld", rowsFetched(), static_cast<long long>(blocksRead()),
                                             statementSteps.load(std::memory_order_relaxed));
            if (std::strcmp(now, last) != 0 && channel_.trySend(kWorking, now, std::uint64_t(length)))
                std::memcpy(last, now, sizeof now);
        }
    }

    Channel& channel_;
    pthread_t thread_{};
    bool running_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

bool receiveAll(int socket, char* data, std::uint64_t length)
{
    while (length > 0) {
        const ssize_t got = ::recv(socket, data, length, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        length -= std::uint64_t(got);
    }
    return true;
}

// The next request, or false when the engine has closed its end.
bool receive(int socket, char& kind, QByteArray& payload)
{
    char head[kHeaderSize];
    if (!receiveAll(socket, head, kHeaderSize))
        return false;
    kind = head[0];
    payload.resize(qsizetype(payloadLength(head)));
    return receiveAll(socket, payload.data(), std::uint64_t(payload.size()));
}

QByteArray describe(const TableInfo& table)
{
    QByteArray text = table.name.toUtf8() + '\n';
    for (const ColumnInfo& column : table.columns)
        text += column.name.toUtf8() + '\t' + column.typeName.toUtf8() + '\t' + QByteArray::number(column.width) + '\n';
    return text;
}

class StatementDatabase {
public:
    StatementDatabase()
    {
        if (sqlite3_open(":memory:", &lite_) != SQLITE_OK || registerAccessFunctions(lite_) != SQLITE_OK)
            throw EDatabaseError(QStringLiteral("the statement database cannot be made"));
        sqlite3_progress_handler(lite_, 10000, countStatementSteps, nullptr);
    }
    ~StatementDatabase() { sqlite3_close(lite_); }
    StatementDatabase(const StatementDatabase&) = delete;
    StatementDatabase& operator=(const StatementDatabase&) = delete;
    sqlite3* get() const { return lite_; }

private:
    sqlite3* lite_ = nullptr;
};

bool copyTo(Channel& channel, SQLHDBC connection, const QByteArray& request, int bytesPerChar)
{
    const qsizetype end = request.indexOf('\n');
    const QString table = QString::fromUtf8(request.left(end));
    const QStringList index = QString::fromUtf8(end < 0 ? QByteArray() : request.mid(end + 1)).split(QLatin1Char('\t'), Qt::SkipEmptyParts);
    try {
        StatementDatabase lite;
        const TableInfo info = copyTable(connection, lite.get(), table, bytesPerChar);
        createIndex(lite.get(), info, index);
        sqlite3_int64 size = 0;
        unsigned char* image = sqlite3_serialize(lite.get(), "main", &size, 0);
        if (!image)
            throw std::bad_alloc();
        const bool sent = channel.send(kTableMeta, describe(info)) && channel.send(kTableImage, image, std::uint64_t(size));
        sqlite3_free(image);
        return sent;
    } catch (const EDatabaseError& error) {
        if (memoryAllButUsed())
            throw std::bad_alloc();
        return channel.send(kTableFailed, table.toUtf8() + '\n' + error.message().toUtf8());
    }
}

// The driver the data source is registered with, as its Driver entry names it.
QByteArray dataSourceDriver(const QString& dataSource)
{
    char driver[4096] = {};
    SQLGetPrivateProfileString(dataSource.toUtf8().constData(), "Driver", "", driver, int(sizeof driver), "odbc.ini");
    return QByteArray(driver).trimmed();
}

QByteArray braced(const QByteArray& value)
{
    if (!value.contains(';') && !value.contains('{') && !value.contains('}'))
        return value;
    return '{' + QByteArray(value).replace('}', "}}") + '}';
}

class Connection {
public:
    Connection()
    {
        if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment_)))
            SQLSetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (environment_ && !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment_, &connection_)))
            connection_ = SQL_NULL_HDBC;
    }
    ~Connection()
    {
        if (connected_)
            SQLDisconnect(connection_);
        if (connection_)
            SQLFreeHandle(SQL_HANDLE_DBC, connection_);
        if (file_ >= 0)
            ::close(file_);
        if (environment_)
            SQLFreeHandle(SQL_HANDLE_ENV, environment_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // On failure the reason is the driver's, or empty when it gives none.
    bool open(const QString& dataSource, const QByteArray& databaseFile, QString& reason)
    {
        if (!connection_) {
            reason = QStringLiteral("no connection can be made");
            return false;
        }
        QByteArray text = connectionString(dataSource);
        if (!databaseFile.isEmpty()) {
            if (!openFile(databaseFile, reason))
                return false;
            text = fileConnectionString(dataSourceDriver(dataSource), file_);
        }
        connected_ = SQL_SUCCEEDED(SQLDriverConnect(connection_, nullptr, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(text.constData())),
                                                    SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
        if (!connected_)
            reason = diagnostics(SQL_HANDLE_DBC, connection_);
        return connected_;
    }
    SQLHDBC get() const { return connection_; }

private:
    // The file stays open while connected: the driver reaches it through this descriptor.
    bool openFile(const QByteArray& databaseFile, QString& reason)
    {
        file_ = ::open(databaseFile.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat status {};
        if (file_ < 0 || ::fstat(file_, &status) != 0) {
            reason = QStringLiteral("it cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        if (!S_ISREG(status.st_mode)) {
            reason = QStringLiteral("it is no longer a regular file");
            return false;
        }
        return true;
    }

    SQLHENV environment_ = SQL_NULL_HENV;
    SQLHDBC connection_ = SQL_NULL_HDBC;
    bool connected_ = false;
    int file_ = -1;
};

} // namespace

QByteArray connectionString(const QString& dataSource) { return "DSN=" + braced(dataSource.toUtf8()) + ';'; }

// mdbtools takes a connection string that names a data source from odbc.ini alone, so the file
// goes by DBQ, beside the driver, and by this process's descriptor rather than by its name: the
// driver's parser ends a value at the first ';' and knows no quoting, while a folder's name may
// hold any byte but '/' and NUL.
QByteArray fileConnectionString(const QByteArray& driver, int fd)
{
    return "DRIVER=" + braced(driver) + ";DBQ=/proc/self/fd/" + QByteArray::number(fd) + ';';
}

namespace {

int serve(Channel& channel, const QString& dataSource, const QByteArray& databaseFile, int bytesPerChar)
{
    Connection connection;
    QString reason;
    if (!connection.open(dataSource, databaseFile, reason)) {
        if (memoryAllButUsed())
            return kExitOutOfMemory;
        return channel.send(kConnectFailed, reason.toUtf8()) ? 0 : 1;
    }
    QByteArray catalog;
    for (const QString& name : tableNames(connection.get()))
        catalog += name.toUtf8() + '\n';
    // The driver lists nothing when it could not allocate what it reads the catalog into.
    if (catalog.isEmpty() && memoryAllButUsed())
        return kExitOutOfMemory;
    if (!channel.send(kCatalog, catalog))
        return 1;
    // Every thousand rows: the engine's wait pointer.
    Engine::setBusyReporter([&channel] { channel.send(kProgress, QByteArray()); });
    char kind = 0;
    QByteArray request;
    while (receive(channel.socket(), kind, request)) {
        if (kind == kCopy && !copyTo(channel, connection.get(), request, bytesPerChar))
            return 1;
    }
    return 0;
}

} // namespace

int runTableReader(int socket, const QString& dataSource, const QByteArray& databaseFile, int bytesPerChar)
{
    takeMemoryLimit();
    watchFatalSignals();
    Channel channel(socket);
    try {
        const WorkReports reports(channel);
        return serve(channel, dataSource, databaseFile, bytesPerChar);
    } catch (const std::bad_alloc&) {
        return kExitOutOfMemory;
    }
}

} // namespace db::detail
