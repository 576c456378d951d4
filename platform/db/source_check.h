#pragma once
// What the engine can see of a data source's registration before the driver is loaded.

#include <QByteArray>
#include <QString>

namespace db::detail {

// The driver a connection to the data source goes through, and whether it came from the data
// source's registration as unixODBC reads it (false: from the program's own registration).
struct SourceDriver {
    QByteArray driver;
    bool readBack = true;
};

// The driver the data source names, checked to be installed. Where unixODBC cannot read the
// data source back (no such data source, or none with a driver), the registeredDriver, the one
// the program registered it with, when there is one. Throws EDatabaseError with the reason.
SourceDriver checkDataSource(const QString& dataSource, const QByteArray& registeredDriver = {});

} // namespace db::detail
