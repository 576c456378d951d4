// The process-wide ODBC environment and the engine's busy reports.
#include "platform/db/engine.h"

#include "platform/db/database_error.h"
#include "platform/db/odbc_configuration.h"

#include <sql.h>
#include <sqlext.h>

namespace db {

namespace {

bool startFails = false;

std::function<void()>& busyReporter()
{
    static std::function<void()> reporter;
    return reporter;
}

} // namespace

QString engineStartFailureMessage()
{
    return QStringLiteral("The database engine cannot be started: the ODBC environment could not be allocated");
}

Engine& Engine::instance()
{
    static Engine engine;
    return engine;
}

void Engine::start()
{
    // The seam is checked first so that it holds even after an earlier start succeeded.
    if (startFails)
        throw EDatabaseError(engineStartFailureMessage());
    if (env_)
        return;
    db::readAMissingUserOdbcIniAsEmpty();
    // The environment's allocation reads odbcinst.ini: a file that would hang it is refused first.
    try {
        db::checkDriverConfiguration();
    } catch (const EDatabaseError& error) {
        throw EDatabaseError(QStringLiteral("The database engine cannot be started: %1").arg(error.message()));
    }
    SQLHENV environment = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment)))
        throw EDatabaseError(engineStartFailureMessage());
    if (!SQL_SUCCEEDED(
            SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
        SQLFreeHandle(SQL_HANDLE_ENV, environment);
        throw EDatabaseError(engineStartFailureMessage());
    }
    env_ = environment;
}

void* Engine::environment() const { return env_; }

void Engine::failStartForTesting(bool fail) { startFails = fail; }

void Engine::setBusyReporter(std::function<void()> reporter) { busyReporter() = std::move(reporter); }

void Engine::reportBusy()
{
    if (busyReporter())
        busyReporter()();
}

} // namespace db
