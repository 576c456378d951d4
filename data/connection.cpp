#include "data/connection.h"

#include "data/reference_tables.h"
#include "platform/db/TDatabase.h"

#include <QStringList>

#include <odbcinst.h>

namespace reference {
namespace {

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
    return reasons.isEmpty() ? QStringLiteral("the ODBC installer gives no reason") : reasons.join(QStringLiteral("; "));
}

} // namespace

QString registerDataSource(const QByteArray& folder)
{
    const QByteArray attributes = dataSourceAttributes(folder);
    if (SQLConfigDataSource(nullptr, ODBC_ADD_SYS_DSN, kDriverDescription, attributes.constData()))
        return {};
    return installerRefusal();
}

void connectDatabase(db::TDatabase& database, const QByteArray& folder, const QString& registrationFailure)
{
    database.setAliasName(QString::fromLatin1(kDataSourceName));
    database.setDatabaseFile(databasePath(folder));
    database.setRegistrationFailure(registrationFailure);
    database.indexCopy(kRoadTable, kRoadIndexColumns);
    for (const auto& [table, lookup] : kListedTables)
        database.orderCopy(table, lookup->shownField);
    database.setConnected(true);
}

db::ReaderHeadStart startReaderAhead(const QByteArray& folder)
{
    return db::ReaderHeadStart(QString::fromLatin1(kDataSourceName), databasePath(folder));
}

} // namespace reference
