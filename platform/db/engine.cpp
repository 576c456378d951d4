#include "platform/db/engine.h"

#include "platform/db/odbc_source.h"
#include "platform/db/sqlite_functions.h"
#include "platform/odbc_user_file.h"

#include <QFileInfo>

#include <sql.h>
#include <sqlext.h>
#include <odbcinst.h>
#include <sqlite3.h>

#include <map>
#include <set>

namespace db {

EDatabaseError::EDatabaseError(const QString& message) : std::runtime_error(message.toUtf8().toStdString()) {}

// ---------------------------------------------------------------------------------------------
// Engine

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
    platform::readAMissingUserOdbcIniAsEmpty();
    SQLHENV environment = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment)))
        throw EDatabaseError(engineStartFailureMessage());
    if (!SQL_SUCCEEDED(SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
        SQLFreeHandle(SQL_HANDLE_ENV, environment);
        throw EDatabaseError(engineStartFailureMessage());
    }
    env_ = environment;
}

bool Engine::isStarted() const { return env_ != nullptr; }

void* Engine::environment() const { return env_; }

void Engine::failStartForTesting(bool fail) { startFails = fail; }

void Engine::setBusyReporter(std::function<void()> reporter) { busyReporter() = std::move(reporter); }

void Engine::reportBusy()
{
    if (busyReporter())
        busyReporter()();
}

// ---------------------------------------------------------------------------------------------
// TSession

TSession::TSession(QString sessionName) : sessionName_(std::move(sessionName)) {}

void TSession::Open()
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

bool TSession::IsAlias(const QString& name)
{
    if (!active_) {
        if (startFailed_)
            return false;
        Open();
    }
    if (name.isEmpty())
        return false;
    return detail::dataSourceExists(Engine::instance().environment(), name);
}

void TSession::DeleteAlias(const QString& name)
{
    if (!active_)
        Open();
    // A data source may be the system's or the user's; IsAlias answers for both, so both go.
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

TSession& DefaultSession()
{
    static TSession session(QStringLiteral("Default"));
    return session;
}

// ---------------------------------------------------------------------------------------------
// TDatabase

namespace {

std::map<QString, TDatabase*>& databases()
{
    static std::map<QString, TDatabase*> registered;
    return registered;
}

QString databaseKey(const QString& name) { return name.toCaseFolded(); }

QString cannotOpen(const QString& dataSource, const QString& reason)
{
    return QStringLiteral("Cannot open data source '%1': %2").arg(dataSource, reason);
}

// mdbtools says nothing when the file is missing, so the engine says what it can see.
QString fileProblem(const QString& file)
{
    if (file.isEmpty())
        return QStringLiteral("no database file is configured for it");
    const QFileInfo info(file);
    if (!info.exists())
        return QStringLiteral("the database file %1 does not exist").arg(file);
    if (info.isDir())
        return QStringLiteral("%1 is a folder, not a database file").arg(file);
    return QStringLiteral("the database file %1 cannot be opened").arg(file);
}

QString notAccess(const QString& file)
{
    if (file.isEmpty())
        return QStringLiteral("it is not an Access database");
    return QStringLiteral("%1 is not an Access database").arg(file);
}

QByteArray connectionString(const QString& dataSource)
{
    QString value = dataSource;
    if (value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('{')) || value.contains(QLatin1Char('}')))
        value = QLatin1Char('{') + value.replace(QLatin1Char('}'), QLatin1String("}}")) + QLatin1Char('}');
    return "DSN=" + value.toUtf8() + ';';
}

QString missingTable(const QString& message)
{
    static const QString prefix = QStringLiteral("no such table: ");
    if (!message.startsWith(prefix))
        return {};
    QString table = message.mid(prefix.size());
    if (table.startsWith(QLatin1String("main.")))
        table = table.mid(5);
    return table;
}

// What may follow the one statement: blanks and semicolons.
bool nothingMore(const char* text)
{
    for (; text && *text; ++text)
        if (*text != ';' && !QChar::isSpace(static_cast<unsigned char>(*text)))
            return false;
    return true;
}

} // namespace

struct TDatabase::Impl {
    explicit Impl(TDatabase& owner) : database(owner) {}

    TDatabase& database;
    SQLHDBC connection = SQL_NULL_HDBC;
    sqlite3* lite = nullptr;
    QString databaseFile;
    int bytesPerChar = 2;
    std::vector<QString> sourceTables;
    std::map<QString, detail::TableInfo> copies; // by case-folded name
    std::set<TQuery*> openQueries;

    void connect();
    void disconnect();
    void openSource(const QString& dataSource);
    void closeSource();
    void openStatementDatabase();
    sqlite3_stmt* prepare(const QString& statement);
    void copy(const QString& table);
    QString sourceTableName(const QString& table) const;
    // The copied column a result column comes from, or nullptr for a computed one.
    const detail::ColumnInfo* origin(sqlite3_stmt* statement, int column) const;
};

void TDatabase::Impl::connect()
{
    const QString& dataSource = database.AliasName();
    if (dataSource.isEmpty())
        throw EDatabaseError(QStringLiteral("Cannot open database '%1': no data source is named").arg(database.DatabaseName()));
    DefaultSession().Open();
    openSource(dataSource);
    try {
        openStatementDatabase();
    } catch (...) {
        closeSource();
        throw;
    }
}

void TDatabase::Impl::openSource(const QString& dataSource)
{
    auto* environment = static_cast<SQLHENV>(Engine::instance().environment());
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection))) {
        connection = SQL_NULL_HDBC;
        throw EDatabaseError(cannotOpen(dataSource, QStringLiteral("no connection can be made")));
    }
    const QByteArray text = connectionString(dataSource);
    const SQLRETURN rc = SQLDriverConnect(connection, nullptr, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(text.constData())),
                                          SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    databaseFile = detail::configuredDatabaseFile(dataSource);
    if (!SQL_SUCCEEDED(rc)) {
        QString reason = detail::diagnostics(SQL_HANDLE_DBC, connection);
        if (reason.isEmpty())
            reason = fileProblem(databaseFile);
        SQLFreeHandle(SQL_HANDLE_DBC, connection);
        connection = SQL_NULL_HDBC;
        throw EDatabaseError(cannotOpen(dataSource, reason));
    }
    // mdbtools opens any file, an empty one too; a real Access file always shows its system tables.
    sourceTables = detail::tableNames(connection);
    if (sourceTables.empty()) {
        closeSource();
        throw EDatabaseError(cannotOpen(dataSource, notAccess(databaseFile)));
    }
    bytesPerChar = detail::bytesPerCharacter(databaseFile);
}

void TDatabase::Impl::openStatementDatabase()
{
    if (sqlite3_open(":memory:", &lite) != SQLITE_OK || detail::registerAccessFunctions(lite) != SQLITE_OK) {
        const QString reason = QString::fromUtf8(lite ? sqlite3_errmsg(lite) : "out of memory");
        sqlite3_close(lite);
        lite = nullptr;
        throw EDatabaseError(QStringLiteral("The statement database cannot be made: %1").arg(reason));
    }
}

void TDatabase::Impl::closeSource()
{
    if (connection == SQL_NULL_HDBC)
        return;
    SQLDisconnect(connection);
    SQLFreeHandle(SQL_HANDLE_DBC, connection);
    connection = SQL_NULL_HDBC;
    sourceTables.clear();
}

void TDatabase::Impl::disconnect()
{
    const std::set<TQuery*> queries = openQueries;
    for (TQuery* query : queries)
        query->Close();
    copies.clear();
    sqlite3_close(lite);
    lite = nullptr;
    closeSource();
}

sqlite3_stmt* TDatabase::Impl::prepare(const QString& statementText)
{
    const QByteArray text = statementText.toUtf8();
    // Each table the statement names is copied the first time SQLite misses it.
    for (;;) {
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(lite, text.constData(), int(text.size()), &statement, &tail) == SQLITE_OK) {
            if (!statement)
                throw EDatabaseError(QStringLiteral("There is no statement to run"));
            if (!nothingMore(tail)) {
                sqlite3_finalize(statement);
                throw EDatabaseError(QStringLiteral("Only one statement can be run at a time"));
            }
            return statement;
        }
        const QString message = QString::fromUtf8(sqlite3_errmsg(lite));
        const QString table = missingTable(message);
        if (table.isEmpty() || copies.count(databaseKey(table)))
            throw EDatabaseError(message);
        copy(table);
    }
}

QString TDatabase::Impl::sourceTableName(const QString& table) const
{
    for (const QString& name : sourceTables)
        if (name.compare(table, Qt::CaseInsensitive) == 0)
            return name;
    return {};
}

void TDatabase::Impl::copy(const QString& table)
{
    const QString name = sourceTableName(table);
    if (name.isEmpty())
        throw EDatabaseError(QStringLiteral("Table '%1' does not exist in data source '%2'").arg(table, database.AliasName()));
    copies.emplace(databaseKey(name), detail::copyTable(connection, lite, name, bytesPerChar));
}

const detail::ColumnInfo* TDatabase::Impl::origin(sqlite3_stmt* statement, int column) const
{
    const char* table = sqlite3_column_table_name(statement, column);
    const char* name = sqlite3_column_origin_name(statement, column);
    if (!table || !name)
        return nullptr;
    const auto found = copies.find(databaseKey(QString::fromUtf8(table)));
    return found == copies.end() ? nullptr : found->second.column(QString::fromUtf8(name));
}

TDatabase::TDatabase(QString databaseName)
    : databaseName_(std::move(databaseName)), impl_(std::make_unique<Impl>(*this))
{
    databases()[databaseKey(databaseName_)] = this;
}

TDatabase::~TDatabase()
{
    impl_->disconnect();
    const auto found = databases().find(databaseKey(databaseName_));
    if (found != databases().end() && found->second == this)
        databases().erase(found);
}

void TDatabase::setAliasName(const QString& alias)
{
    if (Connected())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open database"));
    aliasName_ = alias;
}

void TDatabase::setConnected(bool connected)
{
    if (connected == Connected())
        return;
    if (connected)
        impl_->connect();
    else
        impl_->disconnect();
}

bool TDatabase::Connected() const { return impl_->lite != nullptr; }

TDatabase* TDatabase::find(const QString& databaseName)
{
    const auto found = databases().find(databaseKey(databaseName));
    return found == databases().end() ? nullptr : found->second;
}

// ---------------------------------------------------------------------------------------------
// TStringField

TStringField::TStringField(QString name, QString fieldName, int size)
    : name_(std::move(name)), fieldName_(std::move(fieldName)), declaredSize_(size), size_(size)
{
}

struct TQuery::Impl {
    sqlite3_stmt* statement = nullptr;
    TDatabase* database = nullptr;
    bool eof = true;
    bool onFirstRow = false; // nothing to run again to get back there
};

QString TStringField::AsString() const
{
    if (IsNull())
        return {};
    sqlite3_stmt* statement = query_->impl_->statement;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column_));
    return QString::fromUtf8(text, sqlite3_column_bytes(statement, column_));
}

bool TStringField::IsNull() const
{
    if (!query_ || column_ < 0 || !query_->Active() || query_->Eof())
        return true;
    return sqlite3_column_type(query_->impl_->statement, column_) == SQLITE_NULL;
}

// ---------------------------------------------------------------------------------------------
// TQuery

namespace {

// Ends the statement and takes the query off its database's list of open queries.
void release(TQuery::Impl& query, TQuery* owner)
{
    sqlite3_finalize(query.statement);
    query.statement = nullptr;
    if (query.database)
        query.database->impl().openQueries.erase(owner);
    query.database = nullptr;
    query.eof = true;
    query.onFirstRow = false;
}

int resultColumn(sqlite3_stmt* statement, const QString& fieldName)
{
    const int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i)
        if (QString::fromUtf8(sqlite3_column_name(statement, i)).compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

TQuery::TQuery(QString name, QString databaseName)
    : name_(std::move(name)), databaseName_(std::move(databaseName)), impl_(std::make_unique<Impl>())
{
}

// The fields may already be gone (they are often declared after their query), so the
// destructor leaves them alone.
TQuery::~TQuery() { release(*impl_, this); }

void TQuery::addField(TStringField& field)
{
    field.query_ = this;
    fields_.push_back(&field);
}

void TQuery::setSQL(const QString& statement)
{
    Close();
    sql_ = statement;
}

void TQuery::setParams(QStringList values) { params_ = std::move(values); }

// Opening an open query leaves it as it is, as the window's data sets expect.
void TQuery::Open()
{
    if (Active())
        return;
    Engine::reportBusy();
    try {
        TDatabase* database = TDatabase::find(databaseName_);
        if (!database)
            throw EDatabaseError(QStringLiteral("Database '%1' is not defined").arg(databaseName_));
        database->setConnected(true);
        impl_->statement = database->impl().prepare(sql_);
        impl_->database = database;
        database->impl().openQueries.insert(this);
        for (qsizetype i = 0; i < params_.size(); ++i) {
            const QByteArray value = params_[i].toUtf8();
            if (sqlite3_bind_text(impl_->statement, int(i + 1), value.constData(), int(value.size()), SQLITE_TRANSIENT) != SQLITE_OK)
                throw EDatabaseError(QStringLiteral("Parameter %1 cannot be bound: %2")
                                         .arg(i + 1)
                                         .arg(QString::fromUtf8(sqlite3_errmsg(database->impl().lite))));
        }
        step();
        impl_->onFirstRow = true;
        bindFields();
    } catch (const EDatabaseError& error) {
        fail(error.message());
    }
}

void TQuery::fail(const QString& reason)
{
    Close();
    throw EDatabaseError(name_ + QStringLiteral(": ") + reason);
}

void TQuery::step()
{
    const int rc = sqlite3_step(impl_->statement);
    impl_->eof = rc != SQLITE_ROW;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(impl_->database->impl().lite)));
}

// Binds by name, in list order; the first field that cannot be bound fails the open.
void TQuery::bindFields()
{
    for (TStringField* field : fields_) {
        const int column = resultColumn(impl_->statement, field->FieldName());
        if (column < 0)
            throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(field->FieldName()));
        // A computed column has no type of its own in the data source; its text is taken as it is.
        const detail::ColumnInfo* source = impl_->database->impl().origin(impl_->statement, column);
        const QString type = source ? source->typeName : QStringLiteral("String");
        if (type != QLatin1String("String"))
            throw EDatabaseError(QStringLiteral("Type mismatch for field '%1', expecting: String actual: %2")
                                     .arg(field->FieldName(), type));
        const int width = source ? source->width : 0;
        field->size_ = (width > 0 && width < field->declaredSize_) ? width : field->declaredSize_;
        field->column_ = column;
    }
}

void TQuery::Close()
{
    release(*impl_, this);
    for (TStringField* field : fields_)
        field->column_ = -1;
}

bool TQuery::Active() const { return impl_->statement != nullptr; }

// A row that fails to come leaves the query open, at its end, and the error passes on.
void TQuery::First()
{
    if (!Active())
        throw EDatabaseError(name_ + QStringLiteral(": Cannot perform this operation on a closed dataset"));
    if (impl_->onFirstRow)
        return;
    sqlite3_reset(impl_->statement);
    try {
        step();
        impl_->onFirstRow = true;
    } catch (const EDatabaseError& error) {
        throw EDatabaseError(name_ + QStringLiteral(": ") + error.message());
    }
}

void TQuery::Next()
{
    if (!Active())
        throw EDatabaseError(name_ + QStringLiteral(": Cannot perform this operation on a closed dataset"));
    if (impl_->eof)
        return;
    impl_->onFirstRow = false;
    try {
        step();
    } catch (const EDatabaseError& error) {
        throw EDatabaseError(name_ + QStringLiteral(": ") + error.message());
    }
}

bool TQuery::Eof() const { return impl_->eof; }

} // namespace db
