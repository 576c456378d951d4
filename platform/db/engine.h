#pragma once
// The database engine the window's data components stand on: sessions (TSession.h), a database
// connection to an ODBC data source (TDatabase.h), queries with declared string fields
// (TQuery.h, TStringField.h) and data sources (TDataSource.h).
//
// Reading goes through unixODBC, in a process of the engine's own that a damaged file may hang
// or crash without harm; statements run on an in-memory SQLite database that holds a copy of
// each data source table a statement needs, made the first time it is needed or ahead of it. Values
// reach statements only as bound parameters. Every failure is an EDatabaseError
// (database_error.h) whose message is the text the user sees.

#include <QString>

#include <functional>

namespace db {

// The process-wide ODBC environment. It starts with the first session that needs it.
class Engine {
public:
    static Engine& instance();

    // Allocates the ODBC environment; throws the start-up error when that is impossible.
    void start();
    void* environment() const; // SQLHENV

    // Test seam: while set, start() fails as if the ODBC library could not be loaded.
    static void failStartForTesting(bool fail);

    // Called on the calling thread each time a statement is at work (and now and then while a
    // table is being copied), so that the window can show the wait pointer.
    static void setBusyReporter(std::function<void()> reporter);
    static void reportBusy();

private:
    Engine() = default;
    void* env_ = nullptr;
};

// The message of the start-up failure.
QString engineStartFailureMessage();

} // namespace db
