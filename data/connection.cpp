// Registering the reference database as a data source and connecting to it.
#include "ui/TForm1.h"

#include "data/reference_tables.h"
#include "platform/module_path.h"

#include <QStringList>

#include <odbcinst.h>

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

void TForm1::FormCreate(QObject*)
{
    // Bytes as the system gives them: a folder name need not be UTF-8.
    const QByteArray folder = reference::executableFolder(platform::moduleFileName());
    const QByteArray attributes = reference::dataSourceAttributes(folder);
    // A refused registration does not stop the start: the connection still reads the file
    // beside the program, or its failure tells why the data source names another one.
    const bool registered = SQLConfigDataSource(nullptr, ODBC_ADD_SYS_DSN, reference::kDriverDescription, attributes.constData());
    DB1.setAliasName(QString::fromLatin1(reference::kDataSourceName));
    DB1.setDatabaseFile(reference::databasePath(folder));
    DB1.setRegistrationFailure(registered ? QString() : installerRefusal());
    DB1.indexCopy(reference::kRoadTable, reference::kRoadIndexColumns);
    DB1.setConnected(true);
}

void TForm1::FormClose(QObject*, TCloseAction&)
{
    DB1.setConnected(false);
    if (Session.IsAlias(DropAliasName))
        Session.DeleteAlias(DropAliasName);
}
