#pragma once
// Sessions: the engine's start and the ODBC configuration's data sources.

#include <QString>

namespace db {

class TSession {
public:
    explicit TSession(QString sessionName);

    const QString& sessionName() const { return sessionName_; }
    bool isActive() const { return active_; }

    // Starts the session and the engine with it.
    void open();

    // Whether an ODBC data source of that name is configured. An empty name is no alias,
    // without consulting anything. Starts the session first; if that start fails the error
    // passes to the caller once, and later tests answer no without trying again.
    bool isAlias(const QString& name);
    // Removes the ODBC data source of that name.
    void deleteAlias(const QString& name);

private:
    QString sessionName_;
    bool active_ = false;
    bool startFailed_ = false;
};

// The engine's default session, "Default", that databases use unless told otherwise.
TSession& defaultSession();

} // namespace db
