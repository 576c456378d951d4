/*
 * Ties a name to a query it points to without owning.
 */
#include "platform/db/TDataSource.h"

#include <utility>

namespace db {

TDataSource::TDataSource(QString name, TQuery& dataSet) : name_(std::move(name)), dataSet_(&dataSet) {}

} // namespace db
