/*
 * Finds a copied column by scanning in order.
 */
#include "platform/db/shared/table_info.h"

namespace db::shared {

const ColumnInfo* TableInfo::column(const QString& columnName) const
{
    // Changing columns can invalidate the returned pointer.
    for (const ColumnInfo& c : columns)
        if (c.name.compare(columnName, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

} // namespace db::shared
