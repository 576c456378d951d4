// Where the table reader writes a table's copy: SQLite statements on the statement database.
#include "platform/db/reader/sqlite_copy.h"

#include "platform/db/shared/database_error.h"
#include "platform/db/shared/list_positions.h"
#include "platform/db/shared/sqlite_functions.h"

#include <sqlite3.h>

#include <cstddef>

namespace db::reader {

using namespace db::shared;
namespace {

// The copy's declared type: text compares as the Access engine compares it, numbers as numbers.
QByteArray columnDeclaration(const ColumnInfo& column)
{
    // Takes the type names engineTypeName gives. The collation is part of the declaration so that
    // comparisons and indexes on the column use it without naming it.
    const QString& type = column.typeName;
    if (type == QLatin1String("String") || type == QLatin1String("Memo"))
        return QByteArray("TEXT COLLATE ") + kTextCollation;
    if (type == QLatin1String("Integer") || type == QLatin1String("SmallInt") || type == QLatin1String("Byte")
        || type == QLatin1String("Boolean"))
        return "INTEGER";
    if (type == QLatin1String("Float"))
        return "REAL";
    if (type == QLatin1String("BCD"))
        return "NUMERIC";
    if (type == QLatin1String("DateTime"))
        return "TEXT";
    if (type == QLatin1String("Blob"))
        return "BLOB";
    // Any other type is declared without one, and SQLite then stores its values as they are bound.
    return {};
}

} // namespace

void execute(sqlite3* lite, const QByteArray& statement)
{
    char* error = nullptr;
    if (sqlite3_exec(lite, statement.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        // SQLite may fail without a message of its own, so the connection's last error stands in.
        // The text is copied before it is freed.
        const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(lite));
        sqlite3_free(error);
        throw EDatabaseError(message);
    }
}

QByteArray createStatement(const TableInfo& table, const QByteArray& schema, const QString& positionColumn)
{
    // The schema goes in unquoted, so it must be a plain SQL name; table and column names are
    // quoted.
    QByteArray statement = "CREATE TABLE " + schema + '.' + quotedName(table.name) + " (";
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        if (i > 0)
            statement += ", ";
        statement += quotedName(table.columns[i].name) + ' ' + columnDeclaration(table.columns[i]);
    }
    if (!positionColumn.isEmpty())
        statement += ", " + quotedName(positionColumn) + " INTEGER";
    return statement + ')';
}

// No columns are named, so values must be bound in the order createStatement declares them. Three
// columns and a position give VALUES (?, ?, ?, ?). The table needs at least one column.
QByteArray insertStatement(const TableInfo& table, const QByteArray& schema, bool withPosition)
{
    QByteArray statement = "INSERT INTO " + schema + '.' + quotedName(table.name) + " VALUES (";
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        statement += i > 0 ? ", ?" : "?";
    return statement + (withPosition ? ", ?)" : ")");
}

void createIndex(sqlite3* lite, const TableInfo& table, const QStringList& columns)
{
    QByteArray list;
    for (const QString& name : columns) {
        const ColumnInfo* column = table.column(name);
        if (!column)
            return; // a statement on this table fails on the missing column anyway
        list += (list.isEmpty() ? "" : ", ") + quotedName(column->name);
    }
    if (!list.isEmpty())
        execute(lite,
                "CREATE INDEX " + quotedName(table.name + QStringLiteral("_lookup")) + " ON " + quotedName(table.name)
                    + " (" + list + ')');
}

Prepared::Prepared(sqlite3* lite, const QByteArray& statement)
{
    // A throw here skips the destructor, which loses nothing: SQLite leaves the statement null on
    // failure.
    if (sqlite3_prepare_v2(lite, statement.constData(), int(statement.size()), &statement_, nullptr) != SQLITE_OK)
        throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(lite)));
}

Prepared::~Prepared() { sqlite3_finalize(statement_); }

// SQLite does not nest transactions, so this throws when one is already open on the connection.
Transaction::Transaction(sqlite3* lite) : lite_(lite) { execute(lite_, "BEGIN"); }

Transaction::~Transaction()
{
    // Calls SQLite directly, not through execute, because a destructor may run while an exception
    // unwinds and must not throw.
    if (!committed_)
        sqlite3_exec(lite_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    execute(lite_, "COMMIT");
    // Set after COMMIT has succeeded; if it throws, the destructor still rolls back.
    committed_ = true;
}

// The name is fixed, so a connection can have one Staging at a time.
Staging::Staging(sqlite3* lite) : lite_(lite) { execute(lite_, "ATTACH ':memory:' AS staging"); }

// Detaching drops the staged rows with their in-memory database. SQLite refuses it while a
// transaction still uses the database, so a Staging should outlive the Transaction that fills it.
Staging::~Staging() { sqlite3_exec(lite_, "DETACH staging", nullptr, nullptr, nullptr); }

} // namespace db::reader
