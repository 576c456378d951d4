// The table reader's loop: the connection, the catalog, then one copy for each request until
// the engine closes its end.
#include "platform/db/reader/table_reader.h"

#include "platform/db/shared/database_error.h"
#include "platform/db/engine.h"
#include "platform/db/reader/connection.h"
#include "platform/db/reader/memory_guard.h"
#include "platform/db/reader/table_copier.h"
#include "platform/db/reader/work_reports.h"
#include "platform/db/shared/reader_protocol.h"
#include "platform/db/shared/sqlite_functions.h"

#include <QStringList>

#include <sql.h>
#include <sqlite3.h>

#include <cstdint>
#include <new>

namespace db::reader {
namespace {

using namespace db::shared;

class StatementDatabase {
public:
    StatementDatabase()
    {
        if (sqlite3_open(":memory:", &lite_) != SQLITE_OK || registerAccessFunctions(lite_) != SQLITE_OK)
            throw EDatabaseError(QStringLiteral("the statement database cannot be made"));
        sqlite3_progress_handler(lite_, 10000, countStatementSteps, nullptr);
        // A copy in list order is sorted by SQLite, whose sorter would otherwise spill to files in
        // a temporary folder that may be full or read-only.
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
        StatementDatabase lite;
        const TableInfo info = copyTable(connection, lite.get(), table, shape, bytesPerChar);
        createIndex(lite.get(), info, shape.indexColumns);
        sqlite3_int64 size = 0;
        unsigned char* image = sqlite3_serialize(lite.get(), "main", &size, 0);
        if (!image)
            throw std::bad_alloc();
        const bool sent = channel.send(kTableMeta, tableMetaPayload(info)) && channel.send(kTableImage, image, std::uint64_t(size));
        sqlite3_free(image);
        return sent;
    } catch (const EDatabaseError& error) {
        if (memoryAllButUsed())
            throw std::bad_alloc();
        return channel.send(kTableFailed, table.toUtf8() + '\n' + error.message().toUtf8());
    }
}

int serve(Channel& channel, const QString& dataSource, const QByteArray& databaseFile, int bytesPerChar, const QByteArray& driver)
{
    Connection connection;
    QString reason;
    if (!connection.open(dataSource, databaseFile, driver, reason)) {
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
    while (receiveFrame(channel.socket(), kind, request)) {
        if (kind == kCopy && !copyTo(channel, connection.get(), request, bytesPerChar))
            return 1;
    }
    return 0;
}

} // namespace

int runTableReader(int socket, const QString& dataSource, const QByteArray& databaseFile, int bytesPerChar, const QByteArray& driver)
{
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
