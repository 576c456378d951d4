#pragma once
// What the engine knows of a copied table: the description the table reader sends with each
// copy, and by which the engine binds and types a query's fields.

#include <QString>
#include <QStringList>

#include <vector>

namespace db::shared {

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

// What a table's copy gets beyond its rows: an index on some of its columns, and each row's
// place in the list order of one text column (list_positions.h). Either may be empty.
struct CopyShape {
    QStringList indexColumns;
    QString orderColumn;
};

} // namespace db::shared
