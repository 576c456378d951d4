#pragma once
// What a database connection holds: the ODBC connection, the statement database with the
// copies of the data source's tables, and the queries open on it.

#include "platform/db/engine.h"
#include "platform/db/odbc_source.h"

#include <map>
#include <set>

struct sqlite3;
struct sqlite3_stmt;

namespace db {

struct TDatabase::Impl {
    explicit Impl(TDatabase& owner) : database(owner) {}

    TDatabase& database;
    void* connection = nullptr; // SQLHDBC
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

} // namespace db
