#include "platform/db/shared/list_positions.h"

#include "platform/base/list_order.h"
#include "platform/db/shared/database_error.h"

#include <sqlite3.h>

namespace db::shared {
namespace {

// list_order_key(name): the name's list collation key, a blob that sorts byte by byte as the
// names do in a list; a null sorts as an empty name does.
void listOrderKey(sqlite3_context* context, int, sqlite3_value** arguments)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
    const QByteArray key =
        base::listorder::sortKey(QString::fromUtf8(text, text ? sqlite3_value_bytes(arguments[0]) : 0));
    sqlite3_result_blob(context, key.constData(), int(key.size()), SQLITE_TRANSIENT);
}

void registerListOrderKey(sqlite3* lite)
{
    if (sqlite3_create_function(lite, "list_order_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, listOrderKey,
                                nullptr, nullptr)
        != SQLITE_OK)
        throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(lite)));
}

QByteArray columnList(const QStringList& columns)
{
    QByteArray list;
    for (const QString& column : columns)
        list += (list.isEmpty() ? "" : ", ") + quotedName(column);
    return list;
}

} // namespace

QString listPositionColumn(const QString& column) { return column + QStringLiteral(".position"); }

QByteArray quotedName(const QString& identifier)
{
    QByteArray text = identifier.toUtf8();
    text.replace('"', "\"\"");
    return '"' + text + '"';
}

void moveInListOrder(sqlite3* lite, const QByteArray& from, const QByteArray& to, const QStringList& columns,
                     const QString& orderColumn, const QStringList& groupColumns)
{
    registerListOrderKey(lite);
    // SQLite's sorter computes each key once and keeps its work in a few large blocks, which go
    // back to the system afterwards; the rowid keeps equal names in the order of `from`.
    const QByteArray list = columnList(columns);
    const QByteArray listOrder = "list_order_key(" + quotedName(orderColumn) + "), rowid";
    const QByteArray storedOrder = groupColumns.isEmpty() ? listOrder : columnList(groupColumns) + ", " + listOrder;
    const QByteArray insert = "INSERT INTO " + to + " (" + list + ", " + quotedName(listPositionColumn(orderColumn))
        + ") SELECT " + list + ", row_number() OVER (ORDER BY " + listOrder + ") FROM " + from + " ORDER BY "
        + storedOrder;
    char* error = nullptr;
    if (sqlite3_exec(lite, insert.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString reason = QString::fromUtf8(error ? error : sqlite3_errmsg(lite));
        sqlite3_free(error);
        throw EDatabaseError(reason);
    }
}

} // namespace db::shared
