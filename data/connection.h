#pragma once
// Registering the reference database as a data source and connecting to it.
#include "platform/db/reader_head_start.h"

#include <QByteArray>
#include <QString>

namespace db {
class TDatabase;
}

namespace reference {

// How the registration went.
struct Registration {
    // Empty when the installer took it and it reads back through unixODBC as the driver and the
    // file; else the installer's reasons for refusing, in its own words, or what reads back.
    QString failure;
    // Whether the installer took it, read back or not.
    bool taken = false;
};

// Registers the database in the program's folder as the system data source.
Registration registerDataSource(const QByteArray& folder);

// Points the database component at the data source and at the file in the program's folder,
// and connects. A failed registration is kept for the message of a failed connection; one the
// installer took but unixODBC cannot read back still names the driver to connect with.
void connectDatabase(db::TDatabase& database, const QByteArray& folder, const Registration& registration);

// Starts the table reader for the connection connectDatabase makes, before anything else is
// done: the connection takes it if nothing it uses changed in between. Quiet.
db::ReaderHeadStart startReaderAhead(const QByteArray& folder);

} // namespace reference
