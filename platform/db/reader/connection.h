#pragma once
// The table reader's connection to the data source: through its name, or through the driver of
// its registration to the file given, which the reader holds open while connected.

#include <QByteArray>
#include <QString>

#include <sql.h>

namespace db::reader {

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // On failure the reason is the driver's, or empty when it gives none. An empty driver: the
    // one the data source names.
    bool open(const QString& dataSource, const QByteArray& databaseFile, const QByteArray& driver, QString& reason);
    SQLHDBC get() const { return connection_; }

private:
    // The file stays open while connected: the driver reaches it through this descriptor.
    bool openFile(const QByteArray& databaseFile, QString& reason);

    SQLHENV environment_ = SQL_NULL_HENV;
    SQLHDBC connection_ = SQL_NULL_HDBC;
    bool connected_ = false;
    int file_ = -1;
};

// The ODBC connection string for a data source name, braced where the name needs it.
QByteArray connectionString(const QString& dataSource);

// The connection string that has a driver read the file this process holds open as fd.
QByteArray fileConnectionString(const QByteArray& driver, int fd);

} // namespace db::reader
