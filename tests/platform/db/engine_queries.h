#pragma once
// The engine's queries as the window declares them, on DB1 over the data source 6693ddfc, and
// the rows the sample's CSV export holds, for the engine's tests.

#include "platform/db/TQuery.h"
#include "platform/db/TStringField.h"
#include "support/sample_data.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace testsupport {

inline const QString kDataSource = QStringLiteral("6693ddfc");

using Rows = std::vector<QStringList>;

struct FieldShape {
    const char* name;
    const char* fieldName;
    int size;
};

struct QueryShape {
    QString name;
    QString sql;
    QStringList params;
    std::vector<FieldShape> fields;
};

QueryShape cities();
QueryShape districts(const QString& city);
QueryShape roads(const QString& city, const QString& area);

// A query on DB1 with its declared fields, as the window declares them.
struct Query {
    explicit Query(const QueryShape& shape);

    Rows readAll();
    // The open's failure, or "(opened)".
    QString openFailure();

    // The query first, as the window declares it: its fields are destroyed before it is.
    db::TQuery query;
    std::vector<std::unique_ptr<db::TStringField>> fields;
};

} // namespace testsupport
