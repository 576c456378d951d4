#include "platform/db/list_positions.h"

#include "platform/db/database_error.h"
#include "platform/list_order.h"

#include <sqlite3.h>

namespace db::detail {
namespace {

class Statement {
public:
    Statement(sqlite3* lite, const QByteArray& text) : lite_(lite)
    {
        if (sqlite3_prepare_v2(lite, text.constData(), int(text.size()), &statement_, nullptr) != SQLITE_OK)
            fail();
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return statement_; }
    [[noreturn]] void fail() const { throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(lite_))); }

private:
    sqlite3* lite_;
    sqlite3_stmt* statement_ = nullptr;
};

// list_order_key(name): the name's list collation key, a blob that sorts byte by byte as the
// names do in a list; a null sorts as an empty name does.
void listOrderKey(sqlite3_context* context, int, sqlite3_value** arguments)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
    const QByteArray key = listorder::sortKey(QString::fromUtf8(text, text ? sqlite3_value_bytes(arguments[0]) : 0));
    sqlite3_result_blob(context, key.constData(), int(key.size()), SQLITE_TRANSIENT);
}

void registerListOrderKey(sqlite3* lite)
{
    if (sqlite3_create_function(lite, "list_order_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, listOrderKey, nullptr,
                                nullptr)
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
    Statement insert(lite, "INSERT INTO " + to + " (" + list + ", " + quotedName(listPositionColumn(orderColumn)) + ") SELECT "
                               + list + ", row_number() OVER (ORDER BY " + listOrder + ") FROM " + from + " ORDER BY "
                               + storedOrder);
    if (sqlite3_step(insert.get()) != SQLITE_DONE)
        insert.fail();
}

} // namespace db::detail
