// Sessions: the engine's start and the ODBC configuration's data sources.
#include "platform/db/TSession.h"

#include "platform/db/database_error.h"
#include "platform/db/engine.h"
#include "platform/db/odbc_configuration.h"

#include <odbcinst.h>

namespace db {

TSession::TSession(QString sessionName) : sessionName_(std::move(sessionName)) {}

void TSession::open()
{
    try {
        Engine::instance().start();
    } catch (const EDatabaseError&) {
        active_ = false;
        startFailed_ = true;
        throw;
    }
    active_ = true;
    startFailed_ = false;
}

bool TSession::isAlias(const QString& name)
{
    if (!active_) {
        if (startFailed_)
            return false;
        open();
    }
    if (name.isEmpty())
        return false;
    return db::dataSourceExists(name);
}

void TSession::deleteAlias(const QString& name)
{
    if (!active_)
        open();
    // unixODBC rewrites the files: none of them may hang it.
    db::checkConfiguration();
    // A data source may be the system's or the user's; isAlias answers for both, so both go.
    const QByteArray dataSource = name.toUtf8();
    bool removed = true;
    for (const UWORD mode : {UWORD(ODBC_SYSTEM_DSN), UWORD(ODBC_USER_DSN)}) {
        SQLSetConfigMode(mode);
        removed = SQLRemoveDSNFromIni(dataSource.constData()) && removed;
    }
    SQLSetConfigMode(ODBC_BOTH_DSN);
    if (!removed)
        throw EDatabaseError(QStringLiteral("Cannot remove data source '%1'").arg(name));
}

TSession& defaultSession()
{
    static TSession session(QStringLiteral("Default"));
    return session;
}

} // namespace db
