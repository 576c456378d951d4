// Database connections to an ODBC data source, and the statement database behind them.
#include "platform/db/TDatabase.h"

#include "platform/base/codepage.h"
#include "platform/db/TDatabase_impl.h"
#include "platform/db/TQuery.h"
#include "platform/db/TSession.h"
#include "platform/db/database_error.h"
#include "platform/db/engine.h"
#include "platform/db/odbc_configuration.h"
#include "platform/db/shared/sqlite_functions.h"
#include "platform/db/source_check.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringList>

#include <sqlite3.h>

#include <utility>

namespace db {

namespace {

Q_LOGGING_CATEGORY(lcDatabase, "project1.db", QtWarningMsg)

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

void TDatabase::Impl::connect()
{
    const QString& dataSource = database.aliasName();
    if (dataSource.isEmpty())
        throw EDatabaseError(
            QStringLiteral("Cannot open database '%1': no data source is named").arg(database.databaseName()));
    defaultSession().open();
    driver = {};
    try {
        // What can be seen without the driver is refused before the driver sees it.
        driver = detail::checkDataSource(dataSource, database.registeredDriver());
        const QByteArray& expected = database.databaseFile();
        file = detail::checkDatabaseFile(expected.isEmpty() ? db::configuredDatabaseFile(dataSource) : expected);
        openStatementDatabase();
        openSource(dataSource);
        connected = true;
    } catch (const EDatabaseError& error) {
        disconnect();
        throw EDatabaseError(cannotOpen(dataSource, error.message() + registrationNote(dataSource, error.message())));
    }
}

// What a failed connection adds when the data source is not, or not only, the file asked for:
// the file it names instead, and why it could not be registered for the one asked for.
QString TDatabase::Impl::registrationNote(const QString& dataSource, const QString& failure) const
{
    const QByteArray& expected = database.databaseFile();
    if (expected.isEmpty())
        return {};
    QString note;
    QByteArray named;
    try {
        named = db::configuredDatabaseFile(dataSource);
    } catch (const EDatabaseError&) {
        // The failure itself names the configuration file that cannot be read.
    }
    if (!named.isEmpty() && named != expected)
        note +=
            QStringLiteral("; the data source '%1' names %2").arg(dataSource, base::cp950::fileNameForDisplay(named));
    if (!driver.readBack && !driver.driver.isEmpty())
        note += QStringLiteral("; unixODBC cannot read the data source back, so the connection went through the driver "
                               "\"%1\" of its registration")
                    .arg(QString::fromUtf8(driver.driver));
    // A registration refused for the cause the connection met is told once.
    if (!database.registrationFailure().isEmpty() && database.registrationFailure() != failure)
        note += QStringLiteral("; its registration for %1 was refused: %2")
                    .arg(base::cp950::fileNameForDisplay(expected), database.registrationFailure());
    return note;
}

void TDatabase::Impl::openSource(const QString& dataSource)
{
    store = detail::CopyStore::open(file, driver.driver);
    if (!store || !store->takeCatalog(sourceTables))
        startReader();
    else
        qCDebug(lcDatabase).noquote()
            << QStringLiteral("catalog of %1 (data source %2) taken from the kept copies").arg(file.path, dataSource);
    // mdbtools opens many a damaged file; an Access file always shows at least its system tables.
    if (sourceTables.empty())
        throw EDatabaseError(
            QStringLiteral("the database file %1 is damaged: the driver finds no tables in it").arg(file.path));
}

void TDatabase::Impl::startReader()
{
    // Started after the file changed (the kept copies served until then), it reads the file as
    // it is now, checked again.
    if (detail::fileIdentity(file.location) != file.identity)
        file = detail::checkDatabaseFile(file.location);
    auto client = std::make_unique<detail::ReaderClient>(database.aliasName(), driver.driver, file,
                                                         [this](detail::TableCopy& copy) { adoptAndKeep(copy); });
    std::vector<QString> catalog = client->open();
    reader = std::move(client);
    sourceTables = std::move(catalog);
    if (store && !sourceTables.empty() && store->fileUnchanged())
        store->keepCatalog(sourceTables);
}

bool TDatabase::Impl::takeKept(const QString& table)
{
    if (!store)
        return false;
    // A file changed since its digest is read as it is now, through the reader.
    if (!store->fileUnchanged()) {
        store.reset();
        return false;
    }
    if (!attachKept(table))
        return false;
    endReaderIfDone();
    return true;
}

// A kept copy is attached as the database file it is and read through SQLite's pager, a few
// pages at a time: a window holds only the pages its lookups touch, the rest stays in the
// system's page cache, in no window's memory. Read, never mapped: a kept file
// cut short by someone else gives an SQLite error at a lookup, where a mapping would end the
// program. False, with the kept copy removed, when it cannot be used.
bool TDatabase::Impl::attachKept(const QString& table)
{
    const shared::CopyShape& shape = shapes[databaseKey(table)];
    detail::KeptImage image;
    if (!store->take(table, shape, image))
        return false;
    try {
        attachImageFile(image);
    } catch (const EDatabaseError& error) {
        store->discard(table, shape, error.message());
        return false;
    }
    qCDebug(lcDatabase).noquote()
        << QStringLiteral("copy of %1 taken from the kept copies: %2 kB").arg(table).arg(image.size >> 10);
    return true;
}

// The page cache of a kept copy's schema, in KiB: a district's roads lie together, so a lookup
// touches the road index's few inner pages and the leaves of one district (a few dozen 4 KiB
// pages at most); 256 KiB holds them and the city and district tables whole, and is about a
// tenth of the road table.
constexpr int kKeptCacheKiB = 256;

void TDatabase::Impl::attachImageFile(const detail::KeptImage& image)
{
    const QByteArray schema = "copy" + QByteArray::number(attached + 1);
    sqlite3_stmt* attach = nullptr;
    const QByteArray name = image.attachName();
    if (sqlite3_prepare_v2(lite, "ATTACH ?1 AS " + schema, -1, &attach, nullptr) != SQLITE_OK)
        throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(lite)));
    sqlite3_bind_text(attach, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    const int attachResult = sqlite3_step(attach);
    sqlite3_finalize(attach);
    if (attachResult != SQLITE_DONE)
        throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(lite)));
    ++attached;
    const auto fail = [&](const QString& reason) {
        sqlite3_exec(lite, "DETACH " + schema, nullptr, nullptr, nullptr);
        throw EDatabaseError(reason);
    };
    sqlite3_exec(lite, "PRAGMA " + schema + ".mmap_size = 0", nullptr, nullptr, nullptr);
    sqlite3_exec(lite, "PRAGMA " + schema + ".cache_size = -" + QByteArray::number(kKeptCacheKiB), nullptr, nullptr,
                 nullptr);
    // The table is read before the copy is trusted: a file SQLite cannot read fails here.
    const QByteArray probe =
        "SELECT 1 FROM " + schema + ".\"" + image.info.name.toUtf8().replace('"', "\"\"") + "\" LIMIT 1";
    sqlite3_stmt* statement = nullptr;
    int probed = sqlite3_prepare_v2(lite, probe.constData(), int(probe.size()), &statement, nullptr);
    if (probed == SQLITE_OK)
        probed = sqlite3_step(statement);
    const QString probeFailure = QString::fromUtf8(sqlite3_errmsg(lite));
    sqlite3_finalize(statement);
    if (probed != SQLITE_ROW && probed != SQLITE_DONE)
        fail(probeFailure);
    detachUnlessNamed(schema, image.info.name);
    copies.emplace(databaseKey(image.info.name), image.info);
}

void TDatabase::Impl::openStatementDatabase()
{
    // URI file names: a kept copy is attached by one, read only, through its descriptor.
    if (sqlite3_open_v2(":memory:", &lite, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr)
            != SQLITE_OK
        || shared::registerAccessFunctions(lite) != SQLITE_OK) {
        const QString reason = QString::fromUtf8(lite ? sqlite3_errmsg(lite) : "out of memory");
        sqlite3_close(lite);
        lite = nullptr;
        throw EDatabaseError(QStringLiteral("the statement database cannot be made: %1").arg(reason));
    }
}

void TDatabase::Impl::disconnect()
{
    const std::set<TQuery*> queries = openQueries;
    for (TQuery* query : queries)
        query->close();
    finalizeIdle();
    copies.clear();
    askedAhead.clear();
    connected = false;
    reader.reset();
    store.reset();
    sourceTables.clear();
    sqlite3_close(lite);
    lite = nullptr;
    attached = 0;
}

sqlite3_stmt* TDatabase::Impl::prepare(const QString& statementText)
{
    // A statement kept is as it was prepared; SQLite prepares it again itself when the schema
    // has changed since (a copy attached).
    if (const auto kept = idleStatements.find(statementText); kept != idleStatements.end()) {
        sqlite3_stmt* statement = kept->second;
        idleStatements.erase(kept);
        return statement;
    }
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
            throw EDatabaseError(statementFailure(statementText, message));
        copy(table);
    }
}

// A few statements are enough for the lists; any beyond them are ended.
constexpr std::size_t kIdleStatements = 8;

void TDatabase::Impl::keepIdle(const QString& statementText, sqlite3_stmt* statement)
{
    if (!statement)
        return;
    if (!lite || idleStatements.size() >= kIdleStatements) {
        sqlite3_finalize(statement);
        return;
    }
    sqlite3_reset(statement); // its error, if any, was reported by the step that met it
    sqlite3_clear_bindings(statement);
    idleStatements.emplace(statementText, statement);
}

void TDatabase::Impl::finalizeIdle()
{
    for (const auto& [text, statement] : idleStatements)
        sqlite3_finalize(statement);
    idleStatements.clear();
}

QString TDatabase::Impl::sourceTableName(const QString& table) const
{
    for (const QString& name : sourceTables)
        if (name.compare(table, Qt::CaseInsensitive) == 0)
            return name;
    return {};
}

QString TDatabase::Impl::statementFailure(const QString& statementText, const QString& message) const
{
    static const QString prefix = QStringLiteral("no such column: ");
    if (!message.startsWith(prefix))
        return message;
    const QString named = message.mid(prefix.size());
    const QString column = named.mid(named.lastIndexOf(QLatin1Char('.')) + 1);
    // The tables the statement names that lack the column: all of them were copied to prepare it.
    QStringList lacking;
    for (const auto& [key, info] : copies) {
        const QRegularExpression word(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(info.name)),
                                      QRegularExpression::CaseInsensitiveOption);
        if (!info.column(column) && word.match(statementText).hasMatch())
            lacking << QStringLiteral("'%1'").arg(info.name);
    }
    if (lacking.isEmpty())
        return QStringLiteral("%1 (data source '%2', %3)").arg(message, database.aliasName(), file.path);
    return QStringLiteral("%1: table %2 of data source '%3' (%4) has no column '%5'")
        .arg(message, lacking.join(QStringLiteral(", ")), database.aliasName(), file.path, column);
}

QString TDatabase::Impl::tableFailure(const QString& table, const QString& reason) const
{
    return QStringLiteral("Cannot read table '%1' of data source '%2' (%3): %4")
        .arg(table, database.aliasName(), file.path, reason);
}

void TDatabase::Impl::copy(const QString& table)
{
    const QString name = sourceTableName(table);
    if (name.isEmpty())
        throw EDatabaseError(
            QStringLiteral("Table '%1' does not exist in data source '%2'").arg(table, database.aliasName()));
    if (takeKept(name))
        return;
    try {
        if (!reader)
            startReader();
        reader->copyNow(name, shapes[databaseKey(name)]);
        endReaderIfDone();
    } catch (const EDatabaseError& error) {
        throw EDatabaseError(tableFailure(name, error.message()));
    }
}

void TDatabase::Impl::copyAhead(const QStringList& tables)
{
    if (!connected)
        return;
    for (const QString& table : tables) {
        const QString name = sourceTableName(table);
        if (!name.isEmpty())
            askedAhead.insert(databaseKey(name));
        if (name.isEmpty() || copies.count(databaseKey(name)) || takeKept(name))
            continue;
        if (!reader) {
            try {
                startReader();
            } catch (const EDatabaseError& error) {
                // Met again, and told, at the table's first use.
                qCDebug(lcDatabase).noquote() << QStringLiteral("no copy ahead of %1: %2").arg(name, error.message());
                return;
            }
        }
        reader->copyAhead(name, shapes[databaseKey(name)]);
    }
}

// As much of a copy's image as statements read in place; more than any reference table needs.
constexpr qint64 kImageMapBytes = qint64(1) << 30;

// Each copy comes as a database image of its own, attached as it is: no row is copied again,
// and statements find its table by name as if it were in the main database.
void TDatabase::Impl::adopt(detail::TableCopy& copy)
{
    const QByteArray schema = "copy" + QByteArray::number(attached + 1);
    char* error = nullptr;
    if (sqlite3_exec(lite, "ATTACH ':memory:' AS " + schema, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString reason = QString::fromUtf8(error ? error : sqlite3_errmsg(lite));
        sqlite3_free(error);
        throw EDatabaseError(reason);
    }
    ++attached;
    unsigned char* image = std::exchange(copy.image, nullptr); // SQLite frees it, whatever happens
    // The image stays where it is, at its size: nothing writes to a copy. So its pages can be
    // read in place; through the page cache, every page a lookup touches would first be copied,
    // and a table larger than the cache copied again at each lookup.
    if (sqlite3_deserialize(lite, schema.constData(), image, sqlite3_int64(copy.size), sqlite3_int64(copy.size),
                            SQLITE_DESERIALIZE_FREEONCLOSE)
        != SQLITE_OK)
        throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(lite)));
    sqlite3_exec(lite, "PRAGMA " + schema + ".mmap_size = " + QByteArray::number(kImageMapBytes), nullptr, nullptr,
                 nullptr);
    detachUnlessNamed(schema, copy.info.name);
    copies.emplace(databaseKey(copy.info.name), copy.info);
}

void TDatabase::Impl::adoptAndKeep(detail::TableCopy& copy)
{
    // The image stays where it is once adopted, read only: it is kept from there.
    const unsigned char* image = copy.image;
    const std::uint64_t size = copy.size;
    const shared::TableInfo info = copy.info;
    adopt(copy);
    if (store && store->keep(shapes[databaseKey(info.name)], info, image, size))
        useKeptInstead(info.name);
    endReaderIfDone();
}

// The image just adopted gives way to its kept copy, read in place: no statement has used it yet.
// Where the kept copy cannot be attached, or the image not detached, the image stays.
void TDatabase::Impl::useKeptInstead(const QString& table)
{
    const QByteArray adopted = "copy" + QByteArray::number(attached);
    if (!attachKept(table))
        return;
    const QByteArray kept = "copy" + QByteArray::number(attached);
    if (sqlite3_exec(lite, "DETACH " + adopted, nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(lite, "DETACH " + kept, nullptr, nullptr, nullptr);
}

void TDatabase::Impl::endReaderIfDone()
{
    if (!reader || reader->readerProcess() < 0 || reader->copyingAhead() || toldOf.empty())
        return;
    const auto in = [this](const QString& key) { return copies.count(key) > 0 || sourceTableName(key).isEmpty(); };
    for (const QString& key : toldOf)
        if (!in(key))
            return;
    for (const QString& key : askedAhead)
        if (!in(key))
            return;
    reader->end();
}

// A copy whose list would show no name at all is detached again and refused as damaged, whether
// it came from the reader or from the kept copies.
void TDatabase::Impl::detachUnlessNamed(const QByteArray& schema, const QString& table)
{
    const qint64 rows = rowsWithoutAName(schema, table);
    if (rows == 0)
        return;
    sqlite3_exec(lite, "DETACH " + schema, nullptr, nullptr, nullptr);
    throw EDatabaseError(QStringLiteral("the file is damaged: every one of the table's %1 rows has an empty '%2'")
                             .arg(rows)
                             .arg(shapes[databaseKey(table)].orderColumn));
}

// A list where every name is empty comes from a damaged column definition, not from the data:
// the count of the table's rows when every one of them has an empty name in the column its list
// shows, else 0. One empty name among others is the data as it stands.
qint64 TDatabase::Impl::rowsWithoutAName(const QByteArray& schema, const QString& table) const
{
    const auto shape = shapes.find(databaseKey(table));
    if (shape == shapes.end() || shape->second.orderColumn.isEmpty())
        return 0;
    const auto quoted = [](const QString& name) { return '"' + name.toUtf8().replace('"', "\"\"") + '"'; };
    const QByteArray from = schema + '.' + quoted(table);
    const QByteArray column = quoted(shape->second.orderColumn);
    const QByteArray text = "SELECT CASE WHEN EXISTS (SELECT 1 FROM " + from + " WHERE " + column
        + " <> '') THEN 0 ELSE " + "(SELECT count(*) FROM " + from + ") END";
    sqlite3_stmt* statement = nullptr;
    qint64 rows = 0;
    // A table without that column fails at its statements' binding, with a message of its own.
    if (sqlite3_prepare_v2(lite, text.constData(), int(text.size()), &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        rows = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return rows;
}

const shared::ColumnInfo* TDatabase::Impl::origin(sqlite3_stmt* statement, int column) const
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
    if (isConnected())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open database"));
    aliasName_ = alias;
}

void TDatabase::setDatabaseFile(const QByteArray& path)
{
    if (isConnected())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open database"));
    databaseFile_ = path;
}

void TDatabase::setConnected(bool connected)
{
    if (connected == isConnected())
        return;
    if (connected)
        impl_->connect();
    else
        impl_->disconnect();
}

bool TDatabase::isConnected() const { return impl_->connected; }

void TDatabase::copyAhead(const QStringList& tables) { impl_->copyAhead(tables); }

bool TDatabase::hasCopy(const QString& table) const { return impl_->copies.count(databaseKey(table)) > 0; }

void TDatabase::indexCopy(const QString& table, const QStringList& columns)
{
    impl_->shapes[databaseKey(table)].indexColumns = columns;
    impl_->toldOf.insert(databaseKey(table));
}

void TDatabase::orderCopy(const QString& table, const QString& column)
{
    impl_->shapes[databaseKey(table)].orderColumn = column;
    impl_->toldOf.insert(databaseKey(table));
}

TDatabase* TDatabase::find(const QString& databaseName)
{
    const auto found = databases().find(databaseKey(databaseName));
    return found == databases().end() ? nullptr : found->second;
}

} // namespace db
