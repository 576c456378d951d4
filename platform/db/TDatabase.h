#pragma once
// A database connection to an ODBC data source, and the statement database behind it.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace db {

class TQuery;
namespace detail {
struct DatabaseInternals;
}

class TDatabase {
public:
    explicit TDatabase(QString databaseName);
    ~TDatabase();
    TDatabase(const TDatabase&) = delete;
    TDatabase& operator=(const TDatabase&) = delete;

    const QString& databaseName() const { return databaseName_; }
    // No login dialog: the connection is opened without a user name or password.
    bool loginPrompt() const { return false; }

    // Refused while connected.
    void setAliasName(const QString& alias);
    const QString& aliasName() const { return aliasName_; }

    // The database file the data source is to serve, as the file system names it (bytes,
    // unconverted). When set, the connection reads this file through the driver of the data
    // source, whatever file the data source names at that moment (another program may register
    // the name anew at any time), and a failed connection names both files. Refused while
    // connected.
    void setDatabaseFile(const QByteArray& path);
    const QByteArray& databaseFile() const { return databaseFile_; }
    // Why the data source could not be registered for that file, told by a failed connection;
    // empty when the registration was made.
    void setRegistrationFailure(const QString& reason) { registrationFailure_ = reason; }
    const QString& registrationFailure() const { return registrationFailure_; }
    // The driver the data source was registered with: the connection goes through it where
    // unixODBC cannot read the data source back.
    void setRegisteredDriver(const QByteArray& driver) { registeredDriver_ = driver; }
    const QByteArray& registeredDriver() const { return registeredDriver_; }

    // true: starts the default session, opens the data source named by the alias (no prompt)
    // and makes sure it is an Access database; the catalog and the tables the copies kept for
    // this very file hold (copy_store.h) are taken from them, and a table reader runs only for
    // the rest. false: closes every query open on it, drops
    // the table copies and releases the connection; nothing happens when not connected.
    void setConnected(bool connected);
    bool isConnected() const;

    // Copies these tables ahead of their first use: a kept copy is taken at once; for the others
    // the driver reads them at once, and the copies are taken in from the event loop in slices,
    // while the window is idle. A failure
    // is kept quiet; the table is then copied, and the failure reported, at its first use.
    void copyAhead(const QStringList& tables);
    // The copy of that table gets an index on these columns, for the lookups that select by them;
    // where it also keeps its rows' list order (orderCopy), its rows are stored by these columns.
    // The tables given a shape so, and those asked ahead, are what the connection reads: once
    // they are all in and nothing waits, the table reader ends, and a table named later starts
    // another.
    void indexCopy(const QString& table, const QStringList& columns);
    // The copy of that table keeps each row's place in the list order of this text column, so
    // that a list of its names is put in order without comparing them (TStringField::listPosition).
    void orderCopy(const QString& table, const QString& column);
    // Whether the statement database holds the table's copy already.
    bool hasCopy(const QString& table) const;

    // The database registered under a DatabaseName, or nullptr.
    static TDatabase* find(const QString& databaseName);

    struct Impl;

private:
    friend struct detail::DatabaseInternals;
    Impl& impl() { return *impl_; }
    QString databaseName_;
    QString aliasName_;
    QByteArray databaseFile_;
    QString registrationFailure_;
    QByteArray registeredDriver_;
    std::unique_ptr<Impl> impl_;
};

} // namespace db
