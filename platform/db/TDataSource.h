#pragma once
// A data source: the named link between a data-aware control and the query that feeds it.

#include <QString>

namespace db {

class TQuery;

class TDataSource {
public:
    TDataSource(QString name, TQuery& dataSet);
    const QString& name() const { return name_; }
    TQuery* dataSet() const { return dataSet_; }

private:
    QString name_;
    TQuery* dataSet_;
};

} // namespace db
