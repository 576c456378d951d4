#pragma once
// Reading an ODBC data source: its configuration, its diagnostics, its tables, and copying one
// table into the statement database.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

struct sqlite3;

namespace db::detail {

// What the engine knows of a copied column: the name as the data source spells it, the
// engine's type name ("String", "Integer", ...) and, for text, the width in characters.
struct ColumnInfo {
    QString name;
    QString typeName;
    int width = 0;
};

struct TableInfo {
    QString name;
    std::vector<ColumnInfo> columns;
    const ColumnInfo* column(const QString& columnName) const; // case-insensitive
};

// The readable diagnostic records of an ODBC handle, joined; empty when there are none or they
// are not text.
QString diagnostics(short handleType, void* handle);

// The database file a data source names (Database, else DBQ), as the bytes of odbc.ini, or empty.
QByteArray configuredDatabaseFile(const QString& dataSource);

// How many bytes a Text column of the file spends per character: Jet 3 files one, later ones two.
int bytesPerCharacter(const QString& databaseFile);

// Whether the configuration holds a data source of that name, user or system, in any letter case.
bool dataSourceExists(void* environment, const QString& name);

// The names of every table the connection shows, system tables too; empty when it shows none.
std::vector<QString> tableNames(void* connection);

// Reads the whole table through the connection into a new table of the same name in the
// statement database. Throws EDatabaseError with the reason; leaves nothing behind on failure.
// The reason is the table's own, e.g. "the table is damaged: 3 of its 22 rows can be read".
TableInfo copyTable(void* connection, sqlite3* lite, const QString& table, int bytesPerChar);

// How many rows copyTable has fetched in this process so far, counted as they come: a sign of
// progress for a watch on another thread.
long rowsFetched();

// An index on the copy for the lookups that select by those columns; none when one is missing.
void createIndex(sqlite3* lite, const TableInfo& table, const QStringList& columns);

} // namespace db::detail
