// The declared string fields of a query: the current row's value of the column each is bound to.
#include "platform/db/TStringField.h"

#include "platform/db/TQuery.h"
#include "platform/db/TQuery_impl.h"

#include <sqlite3.h>

#include <utility>

namespace db {

TStringField::TStringField(QString name, QString fieldName, int size)
    : name_(std::move(name)), fieldName_(std::move(fieldName)), declaredSize_(size), size_(size)
{
}

// The statement on its current row, when the field is bound to one of its columns; null when the
// query is closed or past its end, or the field unbound.
sqlite3_stmt* TStringField::currentRow(int column) const
{
    if (!query_ || column < 0)
        return nullptr;
    const TQuery::Impl& query = *query_->impl_;
    return query.eof ? nullptr : query.statement; // a closed query is at its end
}

// One call into the statement for the text, whose value is then read in place (only the
// window's thread uses the statement database, so an unprotected value may be read).
QString columnText(sqlite3_stmt* statement, int column)
{
    sqlite3_value* value = sqlite3_column_value(statement, column);
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return text ? QString::fromUtf8(text, sqlite3_value_bytes(value)) : QString();
}

qint64 columnPlace(sqlite3_stmt* statement, int column)
{
    sqlite3_value* place = sqlite3_column_value(statement, column);
    return sqlite3_value_type(place) == SQLITE_INTEGER ? sqlite3_value_int64(place) : -1;
}

QString TStringField::asString() const
{
    sqlite3_stmt* statement = currentRow(column_);
    return statement ? columnText(statement, column_) : QString();
}

qint64 TStringField::listPosition() const
{
    sqlite3_stmt* statement = currentRow(positionColumn_);
    return statement ? columnPlace(statement, positionColumn_) : -1;
}

bool TStringField::isNull() const
{
    sqlite3_stmt* statement = currentRow(column_);
    return !statement || sqlite3_column_type(statement, column_) == SQLITE_NULL;
}

} // namespace db
