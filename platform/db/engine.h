#pragma once
// The database engine the window's data components stand on: sessions, a database connection
// to an ODBC data source, queries with declared string fields, data sources.
//
// Reading goes through unixODBC, in a process of the engine's own that a damaged file may hang
// or crash without harm; statements run on an in-memory SQLite database that holds a copy of
// each data source table a statement needs, made the first time it is needed or ahead of it. Values
// reach statements only as bound parameters. Every failure is an EDatabaseError whose message
// is the text the user sees.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace db {

class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// The process-wide ODBC environment. It starts with the first session that needs it.
class Engine {
public:
    static Engine& instance();

    // Allocates the ODBC environment; throws the start-up error when that is impossible.
    void start();
    bool isStarted() const;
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

class TSession {
public:
    explicit TSession(QString sessionName);

    const QString& SessionName() const { return sessionName_; }
    bool Active() const { return active_; }

    // Starts the session and the engine with it.
    void Open();

    // Whether an ODBC data source of that name is configured. An empty name is no alias,
    // without consulting anything. Starts the session first; if that start fails the error
    // passes to the caller once, and later tests answer no without trying again.
    bool IsAlias(const QString& name);
    // Removes the ODBC data source of that name.
    void DeleteAlias(const QString& name);

private:
    QString sessionName_;
    bool active_ = false;
    bool startFailed_ = false;
};

// The engine's default session, "Default", that databases use unless told otherwise.
TSession& DefaultSession();

class TQuery;

class TDatabase {
public:
    explicit TDatabase(QString databaseName);
    ~TDatabase();
    TDatabase(const TDatabase&) = delete;
    TDatabase& operator=(const TDatabase&) = delete;

    const QString& DatabaseName() const { return databaseName_; }
    bool LoginPrompt = false;

    // Refused while connected.
    void setAliasName(const QString& alias);
    const QString& AliasName() const { return aliasName_; }

    // The database file the data source is to serve, as the file system names it (bytes,
    // unconverted). When set, the connection reads this file through the driver of the data
    // source, whatever file the data source names at that moment (another program may register
    // the name anew at any time), and a failed connection names both files. Refused while
    // connected.
    void setDatabaseFile(const QByteArray& path);
    const QByteArray& DatabaseFile() const { return databaseFile_; }
    // Why the data source could not be registered for that file, told by a failed connection;
    // empty when the registration was made.
    void setRegistrationFailure(const QString& reason) { registrationFailure_ = reason; }
    const QString& RegistrationFailure() const { return registrationFailure_; }

    // true: starts the default session, opens the data source named by the alias (no prompt)
    // and makes sure it is an Access database. false: closes every query open on it, drops
    // the table copies and releases the connection; nothing happens when not connected.
    void setConnected(bool connected);
    bool Connected() const;

    // Copies these tables ahead of their first use: the driver reads them at once, and the
    // copies are taken in from the event loop in slices, while the window is idle. A failure
    // is kept quiet; the table is then copied, and the failure reported, at its first use.
    void copyAhead(const QStringList& tables);
    // The copy of that table gets an index on these columns, for the lookups that select by them.
    void indexCopy(const QString& table, const QStringList& columns);
    // Whether the statement database holds the table's copy already.
    bool hasCopy(const QString& table) const;

    // The database registered under a DatabaseName, or nullptr.
    static TDatabase* find(const QString& databaseName);

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    friend class TQuery;
    QString databaseName_;
    QString aliasName_;
    QByteArray databaseFile_;
    QString registrationFailure_;
    std::unique_ptr<Impl> impl_;
};

// A declared string field of a query. Bound to a result column by name at every open.
class TStringField {
public:
    TStringField(QString name, QString fieldName, int size);

    const QString& Name() const { return name_; }           // component name, e.g. Qy1citynm
    const QString& FieldName() const { return fieldName_; } // column it binds to, e.g. citynm
    int Size() const { return size_; }                      // declared width, or the column's when narrower
    int DeclaredSize() const { return declaredSize_; }

    // The current row's value, whole and untrimmed; a null reads as empty.
    QString AsString() const;
    bool IsNull() const;

private:
    friend class TQuery;
    QString name_;
    QString fieldName_;
    int declaredSize_;
    int size_;
    TQuery* query_ = nullptr;
    int column_ = -1;
};

class TQuery {
public:
    TQuery(QString name, QString databaseName);
    ~TQuery();
    TQuery(const TQuery&) = delete;
    TQuery& operator=(const TQuery&) = delete;

    const QString& Name() const { return name_; }
    const QString& DatabaseName() const { return databaseName_; }

    // The declared fields, in list order. The query does not own them.
    void addField(TStringField& field);
    const std::vector<TStringField*>& Fields() const { return fields_; }

    // Setting the statement closes the query; the parameters are bound in order at the next open.
    void setSQL(const QString& statement);
    const QString& SQL() const { return sql_; }
    void setParams(QStringList values);

    // Runs the statement (connecting the database first if needed), binds the declared fields
    // and stands on the first row. On failure the query stays closed; the message is
    // "<query name>: <reason>".
    void Open();
    void Close();
    bool Active() const;

    void First();
    void Next();
    bool Eof() const;

    struct Impl;

private:
    friend class TStringField;
    friend class TDatabase;
    [[noreturn]] void fail(const QString& reason);
    void bindFields();
    void step();

    QString name_;
    QString databaseName_;
    QString sql_;
    QStringList params_;
    std::vector<TStringField*> fields_;
    std::unique_ptr<Impl> impl_;
};

class TDataSource {
public:
    TDataSource(QString name, TQuery& dataSet) : name_(std::move(name)), dataSet_(&dataSet) {}
    const QString& Name() const { return name_; }
    TQuery* DataSet() const { return dataSet_; }

private:
    QString name_;
    TQuery* dataSet_;
};

} // namespace db
