// The table reader's loop: the connection, the catalog, then one copy for each request until
// the engine closes its end.
#include "platform/db/reader/table_reader.h"

#include "platform/db/engine.h"
#include "platform/db/reader/connection.h"
#include "platform/db/reader/driver_rows.h"
#include "platform/db/reader/memory_guard.h"
#include "platform/db/reader/sqlite_copy.h"
#include "platform/db/reader/table_copier.h"
#include "platform/db/reader/work_reports.h"
#include "platform/db/shared/database_error.h"
#include "platform/db/shared/reader_protocol.h"
#include "platform/db/shared/sqlite_functions.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QStringList>

#include <sql.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstdint>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace db::reader {
namespace {

using namespace db::shared;

// What the reader does, for debugging: the connection, the catalog, each copy. What fails is told
// to the engine, which tells it on.
Q_LOGGING_CATEGORY(lcReader, "project1.reader", QtWarningMsg)

// The reader's own messages, each whole line at once, to the engine's stderr.
void writeToTheEnginesStderr(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
    for (qsizetype written = 0; written < line.size();) {
        const ssize_t n = ::write(kReaderLogFd, line.constData() + written, std::size_t(line.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        written += n;
    }
}

// The reader's stderr is the driver's: its own messages go to the engine's, where it has one.
void sendMessagesToTheEngine()
{
    if (::fcntl(kReaderLogFd, F_GETFD) != -1)
        qInstallMessageHandler(writeToTheEnginesStderr);
}

// A file or driver the reader was given, or the data source's own where it was given none.
QString shownOrRegistered(const QByteArray& given)
{
    return given.isEmpty() ? QStringLiteral("as registered") : QString::fromLocal8Bit(given);
}

class StatementDatabase {
public:
    StatementDatabase()
    {
        if (sqlite3_open(":memory:", &lite_) != SQLITE_OK || registerAccessFunctions(lite_) != SQLITE_OK)
            throw EDatabaseError(QStringLiteral("the statement database cannot be made"));
        sqlite3_progress_handler(lite_, 10000, countStatementSteps, nullptr);
        // An index, and a copy in list order the reader cannot put in order itself, are sorted by
        // SQLite, whose sorter would otherwise spill to files in a temporary folder that may be
        // full or read-only.
        sqlite3_exec(lite_, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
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
    QString table;
    CopyShape shape;
    parseCopyRequest(request, table, shape);
    try {
        QElapsedTimer copying;
        copying.start();
        StatementDatabase lite;
        const TableInfo info = copyTable(connection, lite.get(), table, shape, bytesPerChar);
        createIndex(lite.get(), info, shape.indexColumns);
        sqlite3_int64 size = 0;
        unsigned char* image = sqlite3_serialize(lite.get(), "main", &size, 0);
        if (!image)
            throw std::bad_alloc();
        qCDebug(lcReader).noquote()
            << QStringLiteral("%1 copied: %2 kB in %3 ms").arg(table).arg(size >> 10).arg(copying.elapsed());
        const bool sent =
            channel.send(kTableMeta, tableMetaPayload(info)) && channel.send(kTableImage, image, std::uint64_t(size));
        sqlite3_free(image);
        return sent;
    } catch (const EDatabaseError& error) {
        if (memoryAllButUsed())
            throw std::bad_alloc();
        qCDebug(lcReader).noquote() << QStringLiteral("%1 not copied: %2").arg(table, error.message());
        return channel.send(kTableFailed, table.toUtf8() + '\n' + error.message().toUtf8());
    }
}

int serve(Channel& channel, const QString& dataSource, const QByteArray& databaseFile, int bytesPerChar,
          const QByteArray& driver)
{
    Connection connection;
    QString reason;
    if (!connection.open(dataSource, databaseFile, driver, reason)) {
        if (memoryAllButUsed())
            return kExitOutOfMemory;
        qCDebug(lcReader).noquote()
            << QStringLiteral("%1 (file %2) not opened: %3").arg(dataSource, shownOrRegistered(databaseFile), reason);
        return channel.send(kConnectFailed, reason.toUtf8()) ? 0 : 1;
    }
    QByteArray catalog;
    const std::vector<QString> tables = tableNames(connection.get());
    for (const QString& name : tables)
        catalog += name.toUtf8() + '\n';
    qCDebug(lcReader).noquote() << QStringLiteral("connected to %1 (file %2, driver %3): %4 tables")
                                       .arg(dataSource, shownOrRegistered(databaseFile), shownOrRegistered(driver))
                                       .arg(tables.size());
    // The driver lists nothing when it could not allocate what it reads the catalog into.
    if (catalog.isEmpty() && memoryAllButUsed())
        return kExitOutOfMemory;
    if (!channel.send(kCatalog, catalog))
        return 1;
    // Every thousand rows: the engine's wait pointer.
    Engine::setBusyReporter([&channel] { channel.send(kProgress, QByteArray()); });
    char kind = 0;
    QByteArray request;
    while (receiveFrame(channel.socket(), kind, request)) {
        if (kind == kCopy && !copyTo(channel, connection.get(), request, bytesPerChar))
            return 1;
    }
    return 0;
}

} // namespace

int runTableReader(int socket, const QString& dataSource, const QByteArray& databaseFile, int bytesPerChar,
                   const QByteArray& driver)
{
    sendMessagesToTheEngine();
    // Only this thread uses SQLite, on databases of its own: SQLite's locks and its count of the
    // memory in use were a tenth of a copy's work, for nothing.
    sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    takeMemoryLimit();
    watchFatalSignals();
    Channel channel(socket);
    try {
        const WorkReports reports(channel);
        return serve(channel, dataSource, databaseFile, bytesPerChar, driver);
    } catch (const std::bad_alloc&) {
        return kExitOutOfMemory;
    }
}

} // namespace db::reader
