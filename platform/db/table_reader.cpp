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

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace db::detail {
namespace {

using namespace reader;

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
    }
    ~StatementDatabase() { sqlite3_close(lite_); }
    StatementDatabase(const StatementDatabase&) = delete;
    StatementDatabase& operator=(const StatementDatabase&) = delete;
    sqlite3* get() const { return lite_; }

private:
    sqlite3* lite_ = nullptr;
};

bool copyTo(int socket, SQLHDBC connection, const QByteArray& request, int bytesPerChar)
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
            throw EDatabaseError(QStringLiteral("the copy cannot be handed over: out of memory"));
        const bool sent = send(socket, kTableMeta, describe(info)) && send(socket, kTableImage, image, std::uint64_t(size));
        sqlite3_free(image);
        return sent;
    } catch (const EDatabaseError& error) {
        return send(socket, kTableFailed, table.toUtf8() + '\n' + error.message().toUtf8());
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

int runTableReader(int socket, const QString& dataSource, const QByteArray& databaseFile, int bytesPerChar)
{
    Connection connection;
    QString reason;
    if (!connection.open(dataSource, databaseFile, reason))
        return send(socket, kConnectFailed, reason.toUtf8()) ? 0 : 1;
    QByteArray catalog;
    for (const QString& name : tableNames(connection.get()))
        catalog += name.toUtf8() + '\n';
    if (!send(socket, kCatalog, catalog))
        return 1;
    // Every thousand rows: the engine's watch sees the reader at work.
    Engine::setBusyReporter([socket] { send(socket, kProgress, QByteArray()); });
    char kind = 0;
    QByteArray request;
    while (receive(socket, kind, request)) {
        if (kind == kCopy && !copyTo(socket, connection.get(), request, bytesPerChar))
            return 1;
    }
    return 0;
}

} // namespace db::detail
