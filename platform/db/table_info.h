#pragma once
// What the engine knows of a copied table: the description the table reader sends with each
// copy, and by which the engine binds and types a query's fields.

#include <QString>

#include <vector>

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

} // namespace db::detail
