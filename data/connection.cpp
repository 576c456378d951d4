#include "data/connection.h"

#include "data/reference_tables.h"
#include "platform/base/codepage.h"
#include "platform/db/TDatabase.h"
#include "platform/db/database_error.h"
#include "platform/db/odbc_configuration.h"
#include "platform/db/reader_head_start.h"
#include "platform/db/shared/table_info.h"

#include <QFile>
#include <QLoggingCategory>
#include <QStringList>

#include <odbcinst.h>

#include <fcntl.h>
#include <unistd.h>

namespace reference {
namespace {

// A registration that failed is a warning as the start goes on without it, reading the file
// beside the program; one that went through, for debugging.
Q_LOGGING_CATEGORY(lcRegistration, "project1.registration", QtWarningMsg)

void logRegistration(const QByteArray& folder, const Registration& registration)
{
    const QString name = QString::fromLatin1(kDataSourceName);
    const QString file = base::cp950::fileNameForDisplay(databasePath(folder));
    if (registration.failure.isEmpty())
        qCDebug(lcRegistration).noquote() << QStringLiteral("data source %1 registered for %2").arg(name, file);
    else
        qCWarning(lcRegistration).noquote()
            << QStringLiteral("data source %1 not registered for %2: %3").arg(name, file, registration.failure);
}

// The installer's reasons for the refusal it just made, in its own words.
QString installerRefusal()
{
    QStringList reasons;
    for (WORD record = 1; record <= 8; ++record) {
        DWORD code = 0;
        char message[SQL_MAX_MESSAGE_LENGTH + 1] = {};
        WORD length = 0;
        const RETCODE rc = SQLInstallerError(record, &code, message, WORD(sizeof message - 1), &length);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            break;
        if (*message)
            reasons << QString::fromLocal8Bit(message).trimmed();
    }
    return reasons.isEmpty() ? QStringLiteral("the ODBC installer gives no reason")
                             : reasons.join(QStringLiteral("; "));
}

bool beginsWithByteOrderMark(const QByteArray& path)
{
    // O_NONBLOCK: whatever stands there now, the look does not wait for it.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char head[3] = {};
    const bool marked = ::read(fd, head, sizeof head) == 3 && QByteArray(head, 3) == "\xEF\xBB\xBF";
    ::close(fd);
    return marked;
}

// What the ODBC configuration shows of the data source just registered, where that is not what
// was registered; empty when it reads back as the driver and the file.
QString readBackFailure(const QByteArray& folder)
{
    const QString name = QString::fromLatin1(kDataSourceName);
    QByteArray driver, database;
    try {
        driver = db::systemDataSourceEntry(name, "Driver");
        database = db::systemDataSourceEntry(name, "Database");
    } catch (const db::EDatabaseError& error) {
        return QStringLiteral("the installer reported the data source '%1' registered, but %2")
            .arg(name, error.message());
    }
    const QByteArray path = databasePath(folder);
    QString shows;
    if (driver != kDriverDescription)
        shows = driver.isEmpty() ? QStringLiteral("no driver")
                                 : QStringLiteral("the driver \"%1\"").arg(QString::fromUtf8(driver));
    else if (database != path)
        shows = database.isEmpty() ? QStringLiteral("no database file")
                                   : QStringLiteral("the file %1").arg(base::cp950::fileNameForDisplay(database));
    if (shows.isEmpty())
        return {};
    const QByteArray file = db::systemOdbcIni();
    QString why =
        QStringLiteral("the installer reported the data source '%1' registered, but unixODBC reads %2 for it from %3")
            .arg(name, shows, base::cp950::fileNameForDisplay(file));
    if (beginsWithByteOrderMark(file))
        why += QStringLiteral(", which begins with a byte-order mark: unixODBC reads nothing of a file that does");
    return why;
}

// Whether odbcinst.ini registers the driver the data source asks for; a configuration that
// cannot be read registers none, and the connection then says why.
bool driverRegistered()
{
    try {
        return !db::driverLibrary(QString::fromLatin1(kDriverDescription)).isEmpty();
    } catch (const db::EDatabaseError&) {
        return false;
    }
}

// The tables the window reads first, each with what its copy gets beyond its rows.
db::ReaderHeadStart::Tables lookupTables()
{
    db::ReaderHeadStart::Tables tables;
    for (const auto& [table, lookup] : kListedTables) {
        db::shared::CopyShape shape;
        shape.orderColumn = lookup->shownField;
        if (table == kRoadTable)
            shape.indexColumns = kRoadIndexColumns;
        tables.emplace_back(table, shape);
    }
    return tables;
}

} // namespace

Registration registerDataSource(const QByteArray& folder)
{
    const QByteArray attributes = dataSourceAttributes(folder);
    // The installer reads odbcinst.ini, and the setup library odbc.ini: none of them may hang it.
    try {
        db::checkConfiguration();
    } catch (const db::EDatabaseError& error) {
        return {error.message(), false};
    }
    if (!SQLConfigDataSource(nullptr, ODBC_ADD_SYS_DSN, kDriverDescription, attributes.constData()))
        return {installerRefusal(), false};
    // A registration counts once what was written reads back through unixODBC.
    return {readBackFailure(folder), true};
}

void connectDatabase(db::TDatabase& database, const QByteArray& folder, const Registration& registration)
{
    logRegistration(folder, registration);
    database.setAliasName(QString::fromLatin1(kDataSourceName));
    database.setDatabaseFile(databasePath(folder));
    database.setRegistrationFailure(registration.failure);
    // Where the data source is not listed, the connection goes through the driver the
    // registration named: when it was taken, or when it was refused (an ordinary user may not
    // write the system's odbc.ini) and odbcinst.ini registers that driver.
    const bool driverStandsIn = registration.taken || driverRegistered();
    database.setRegisteredDriver(driverStandsIn ? QByteArray(kDriverDescription) : QByteArray());
    for (const auto& [table, shape] : lookupTables()) {
        database.indexCopy(table, shape.indexColumns);
        database.orderCopy(table, shape.orderColumn);
    }
    database.setConnected(true);
    // The cities are read first, as the window is shown: the reader copies their table now,
    // while the window is built on screen, and the show waits only for what is left of it.
    database.copyAhead({kCityTable});
}

db::ReaderHeadStart startReaderAhead(const QByteArray& folder)
{
    // Ahead of the registration only a data source already there is used: no driver stands in.
    return db::ReaderHeadStart(QString::fromLatin1(kDataSourceName), databasePath(folder), {}, lookupTables());
}

} // namespace reference
