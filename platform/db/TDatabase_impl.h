#pragma once
// What a database connection holds: the data source through its table reader, the statement
// database with the copies of the data source's tables, and the queries open on it.

#include "platform/db/TDatabase.h"
#include "platform/db/contained_source.h"
#include "platform/db/file_check.h"
#include "platform/db/source_check.h"
#include "platform/db/shared/table_info.h"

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
    std::unique_ptr<detail::ContainedSource> source;
    std::vector<QString> sourceTables;
    std::map<QString, shared::TableInfo> copies;  // by case-folded name
    std::map<QString, shared::CopyShape> shapes;  // by case-folded name: what a table's copy gets beyond its rows
    std::set<TQuery*> openQueries;
    int attached = 0;

    void connect();
    void disconnect();
    void openSource(const QString& dataSource);
    QString registrationNote(const QString& dataSource) const;
    void openStatementDatabase();
    sqlite3_stmt* prepare(const QString& statement);
    void copy(const QString& table);
    void copyAhead(const QStringList& tables);
    void adopt(detail::TableCopy& copy);
    QString tableFailure(const QString& table, const QString& reason) const;
    QString sourceTableName(const QString& table) const;
    // The copied column a result column comes from, or nullptr for a computed one.
    const shared::ColumnInfo* origin(sqlite3_stmt* statement, int column) const;
};

} // namespace db
