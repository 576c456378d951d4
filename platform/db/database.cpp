// Database connections to an ODBC data source, and the statement database behind them.
#include "platform/db/database_impl.h"

#include "platform/db/sqlite_functions.h"

#include <QFileInfo>

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

namespace db {

namespace {

// Registered databases by folded name. The pointers are borrowed: each TDatabase enters itself
// when constructed and leaves when destroyed.
std::map<QString, TDatabase*>& databases()
{
    // A function-local static is built on first use, so a TDatabase constructed during another
    // file's static initialization still finds a ready map.
    static std::map<QString, TDatabase*> registered;
    return registered;
}

// Serves database names and table names alike, so "Orders" and "ORDERS" share one entry in either
// map.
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

// A semicolon or brace would end or confuse the DSN value, so such a name is wrapped in braces
// with each closing brace doubled: a;b}c becomes DSN={a;b}}c};
QByteArray connectionString(const QString& dataSource)
{
    QString value = dataSource;
    if (value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('{')) || value.contains(QLatin1Char('}')))
        value = QLatin1Char('{') + value.replace(QLatin1Char('}'), QLatin1String("}}")) + QLatin1Char('}');
    return "DSN=" + value.toUtf8() + ';';
}

// Takes the table name out of SQLite's error text: "no such table: main.Orders" gives "Orders". An
// empty result means that the error was a different one, which prepare() reports as it stands.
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
    // A comment after the semicolon counts as more text, so "SELECT 1; -- x" is refused while
    // "SELECT 1; ;" passes.
    for (; text && *text; ++text)
        if (*text != ';' && !QChar::isSpace(static_cast<unsigned char>(*text)))
            return false;
    return true;
}

} // namespace

// Leaves both the source and the statement database open, or neither: a failure in the second step
// closes the source before the error goes on.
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
    // Looked up before the result is checked, because the failure message below may need the
    // file's name.
    databaseFile = detail::configuredDatabaseFile(dataSource);
    if (!SQL_SUCCEEDED(rc)) {
        // The diagnostics belong to the connection handle, so they must be read before it is
        // freed.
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
        // SQLite usually hands back a handle even when opening fails. It holds the message, so it
        // is read first and closed afterwards; a null handle means there was no memory for one.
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
    // The loop runs over a copy, so it stays valid if closing a query changes openQueries. Queries
    // go first because sqlite3_close refuses to close a database that still has unfinalized
    // statements.
    const std::set<TQuery*> queries = openQueries;
    for (TQuery* query : queries)
        query->Close();
    copies.clear();
    sqlite3_close(lite);
    lite = nullptr;
    closeSource();
}

// Returns a statement that the caller must finalize. SQLite names one missing table per attempt,
// so a join of two uncopied tables takes three passes: two that each copy a table and one that
// succeeds.
sqlite3_stmt* TDatabase::Impl::prepare(const QString& statementText)
{
    const QByteArray text = statementText.toUtf8();
    // Each table the statement names is copied the first time SQLite misses it.
    for (;;) {
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(lite, text.constData(), int(text.size()), &statement, &tail) == SQLITE_OK) {
            // SQLite reports success with no statement when the text is empty or holds only blanks
            // and comments.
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
        // A table that is already copied yet still reported missing would be missed again on every
        // pass, so the error ends the loop here.
        if (table.isEmpty() || copies.count(databaseKey(table)))
            throw EDatabaseError(message);
        copy(table);
    }
}

// Gives the source's own spelling of the name, or an empty string when the source has no such
// table.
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
    // The copying finishes before the entry is added, so a copy that throws is not recorded as
    // present.
    copies.emplace(databaseKey(name), detail::copyTable(connection, lite, name, bytesPerChar));
}

const detail::ColumnInfo* TDatabase::Impl::origin(sqlite3_stmt* statement, int column) const
{
    // SQLite gives the real table and column behind any aliases, and null for an expression such
    // as a sum.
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
    // A later database of the same name takes over the entry.
    databases()[databaseKey(databaseName_)] = this;
}

TDatabase::~TDatabase()
{
    impl_->disconnect();
    const auto found = databases().find(databaseKey(databaseName_));
    // The entry may by now belong to a later database of the same name, which must stay findable.
    if (found != databases().end() && found->second == this)
        databases().erase(found);
}

void TDatabase::setAliasName(const QString& alias)
{
    // The open connection and its copies come from the old alias's source.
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

// The statement database is opened last, so a handle here means that the source was opened too.
bool TDatabase::Connected() const { return impl_->lite != nullptr; }

TDatabase* TDatabase::find(const QString& databaseName)
{
    const auto found = databases().find(databaseKey(databaseName));
    return found == databases().end() ? nullptr : found->second;
}

} // namespace db
