#pragma once
// Each row's place in the list order of one of its text columns, kept in a table's copy beside
// the row, so that a list of the table's names is put in order without comparing them: the list
// order is worked out once per copy, not at every refill of a list.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct sqlite3;

namespace db::shared {

// The column in which a copy keeps each row's place in the list order of `column`: an Access
// name cannot hold a ".", so no column of the file's can be called so.
QString listPositionColumn(const QString& column);

// Moves every row of the table `from` into the empty table `to`, whose columns are `columns`
// and the position column of `orderColumn`, each row with its place in the list order of that
// column (1 for the first; equal names in the order of `from`). The rows are stored by
// `groupColumns` (those a lookup selects by: its rows then lie together, in list order), then
// in list order. Both tables are named quoted, with their schema. Registers the SQL function
// list_order_key(name) on the connection for it. Throws EDatabaseError when a statement fails.
void moveInListOrder(sqlite3* lite, const QByteArray& from, const QByteArray& to, const QStringList& columns,
                     const QString& orderColumn, const QStringList& groupColumns = {});

// An identifier in double quotes, as SQLite takes any name.
QByteArray quotedName(const QString& identifier);

} // namespace db::shared
