#pragma once
// What a database connection holds: the data source through its table reader, the statement
// database with the copies of the data source's tables, and the queries open on it.

#include "platform/db/TDatabase.h"
#include "platform/db/copy_store.h"
#include "platform/db/file_check.h"
#include "platform/db/reader_client.h"
#include "platform/db/shared/table_info.h"
#include "platform/db/source_check.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <set>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace db {

class TQuery;

struct TDatabase::Impl {
    explicit Impl(TDatabase& owner) : database(owner) {}

    TDatabase& database;
    sqlite3* lite = nullptr;
    detail::DatabaseFile file;
    detail::SourceDriver driver;
    bool connected = false;
    // The copies kept between starts for this file, or nullptr; the reader starts only for what
    // they do not hold.
    std::unique_ptr<detail::CopyStore> store;
    std::unique_ptr<detail::ReaderClient> reader;
    std::vector<QString> sourceTables;
    std::map<QString, shared::TableInfo> copies; // by case-folded name
    std::map<QString, shared::CopyShape> shapes; // by case-folded name: what a table's copy gets beyond its rows
    std::set<QString> askedAhead; // case-folded names
    std::set<QString> toldOf; // case-folded names of the tables given a shape (indexCopy, orderCopy)
    std::set<TQuery*> openQueries;
    // Statements of closed queries, reset and kept prepared by their text for the next open of
    // the same text: a list refilled at every change runs the same statement each time.
    std::multimap<QString, sqlite3_stmt*> idleStatements;
    int attached = 0;

    void connect();
    void disconnect();
    void openSource(const QString& dataSource);
    // Starts the reader, which reads the catalog of the file as it is now.
    void startReader();
    // Takes the kept copy of the table, checked against the file; false when there is none.
    bool takeKept(const QString& table);
    // Attaches the kept copy of the table in place; false, the kept copy removed, when it fails.
    bool attachKept(const QString& table);
    void attachImageFile(const detail::KeptImage& image);
    QString registrationNote(const QString& dataSource, const QString& failure) const;
    void openStatementDatabase();
    sqlite3_stmt* prepare(const QString& statement);
    // Takes back the statement of a query closed: kept for the next prepare of its text.
    void keepIdle(const QString& statementText, sqlite3_stmt* statement);
    void finalizeIdle();
    void copy(const QString& table);
    void copyAhead(const QStringList& tables);
    void adopt(detail::TableCopy& copy);
    // A copy from the reader: adopted, then kept for the next start.
    void adoptAndKeep(detail::TableCopy& copy);
    void useKeptInstead(const QString& table);
    // Ends the reader once the tables the connection was told of (their shapes) and those asked
    // ahead are all in, and nothing waits: it would hold its memory for the rest of the session.
    void endReaderIfDone();
    QString tableFailure(const QString& table, const QString& reason) const;
    qint64 rowsWithoutAName(const QByteArray& schema, const QString& table) const;
    void detachUnlessNamed(const QByteArray& schema, const QString& table);
    // SQLite's failure to prepare a statement, with the tables and the file it concerns where
    // a column the statement names is missing from them.
    QString statementFailure(const QString& statementText, const QString& message) const;
    QString sourceTableName(const QString& table) const;
    // The copied column a result column comes from, or nullptr for a computed one.
    const shared::ColumnInfo* origin(sqlite3_stmt* statement, int column) const;
};

namespace detail {

// The way to a database's internals for the engine's own files and its white-box tests, which
// alone see this header.
struct DatabaseInternals {
    static TDatabase::Impl& of(TDatabase& database) { return database.impl(); }
};

} // namespace detail

} // namespace db
