#include "platform/db/reader/connection.h"

#include "platform/db/odbc_configuration.h"
#include "platform/db/reader/odbc_diagnostics.h"

#include <sqlext.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace db::reader {
namespace {

QByteArray braced(const QByteArray& value)
{
    if (!value.contains(';') && !value.contains('{') && !value.contains('}'))
        return value;
    return '{' + QByteArray(value).replace('}', "}}") + '}';
}

} // namespace

Connection::Connection()
{
    if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment_)))
        SQLSetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (environment_ && !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment_, &connection_)))
        connection_ = SQL_NULL_HDBC;
}

Connection::~Connection()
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

bool Connection::open(const QString& dataSource, const QByteArray& databaseFile, const QByteArray& driver,
                      QString& reason)
{
    if (!connection_) {
        reason = QStringLiteral("no connection can be made");
        return false;
    }
    QByteArray text = connectionString(dataSource);
    if (!databaseFile.isEmpty()) {
        if (!openFile(databaseFile, reason))
            return false;
        text = fileConnectionString(driver.isEmpty() ? dataSourceDriver(dataSource) : driver, file_);
    }
    connected_ = SQL_SUCCEEDED(
        SQLDriverConnect(connection_, nullptr, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(text.constData())),
                         SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
    if (!connected_)
        reason = diagnostics(SQL_HANDLE_DBC, connection_);
    return connected_;
}

bool Connection::openFile(const QByteArray& databaseFile, QString& reason)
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

QByteArray connectionString(const QString& dataSource) { return "DSN=" + braced(dataSource.toUtf8()) + ';'; }

// mdbtools takes a connection string that names a data source from odbc.ini alone, so the file
// goes by DBQ, beside the driver, and by this process's descriptor rather than by its name: the
// driver's parser ends a value at the first ';' and knows no quoting, while a folder's name may
// hold any byte but '/' and NUL.
QByteArray fileConnectionString(const QByteArray& driver, int fd)
{
    return "DRIVER=" + braced(driver) + ";DBQ=/proc/self/fd/" + QByteArray::number(fd) + ';';
}

} // namespace db::reader
