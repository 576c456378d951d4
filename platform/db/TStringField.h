#pragma once
// A declared string field of a query. Bound to a result column by name at every open.

#include <QString>

struct sqlite3_stmt;

namespace db {

class TQuery;

class TStringField {
public:
    TStringField(QString name, QString fieldName, int size);

    const QString& name() const { return name_; } // component name, e.g. Qy1citynm
    const QString& fieldName() const { return fieldName_; } // column it binds to, e.g. citynm
    int size() const { return size_; } // declared width, or the column's when narrower
    int declaredSize() const { return declaredSize_; }

    // The current row's value, whole and untrimmed; a null reads as empty.
    QString asString() const;
    bool isNull() const;
    // The current row's place in the list order of this field's column, where the table's copy
    // keeps one (TDatabase::orderCopy); -1 where it does not.
    qint64 listPosition() const;

private:
    friend class TQuery;
    sqlite3_stmt* currentRow(int column) const;
    QString name_;
    QString fieldName_;
    int declaredSize_;
    int size_;
    TQuery* query_ = nullptr;
    int column_ = -1;
    int positionColumn_ = -1;
};

} // namespace db
