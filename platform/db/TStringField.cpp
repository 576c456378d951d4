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

QString TStringField::AsString() const
{
    if (IsNull())
        return {};
    sqlite3_stmt* statement = query_->impl_->statement;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column_));
    return QString::fromUtf8(text, sqlite3_column_bytes(statement, column_));
}

qint64 TStringField::ListPosition() const
{
    if (positionColumn_ < 0 || !query_ || !query_->Active() || query_->Eof())
        return -1;
    sqlite3_stmt* statement = query_->impl_->statement;
    if (sqlite3_column_type(statement, positionColumn_) != SQLITE_INTEGER)
        return -1;
    return sqlite3_column_int64(statement, positionColumn_);
}

bool TStringField::IsNull() const
{
    if (!query_ || column_ < 0 || !query_->Active() || query_->Eof())
        return true;
    return sqlite3_column_type(query_->impl_->statement, column_) == SQLITE_NULL;
}

} // namespace db
