#pragma once
// What the engine can see of a data source's registration before the driver is loaded.

#include <QString>

namespace db::detail {

// Checks that the configuration holds the data source and that the driver it names is
// installed. Throws EDatabaseError with the reason.
void checkDataSource(void* environment, const QString& dataSource);

} // namespace db::detail
