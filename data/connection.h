#pragma once
// Registering the reference database as a data source and connecting to it.
#include "platform/db/reader_head_start.h"

#include <QByteArray>
#include <QString>

namespace db {
class TDatabase;
}

namespace reference {

// Registers the database in the program's folder as the system data source. Empty when the
// installer took it, else the installer's reasons for refusing, in its own words.
QString registerDataSource(const QByteArray& folder);

// Points the database component at the data source and at the file in the program's folder,
// and connects. A refused registration is kept for the message of a failed connection.
void connectDatabase(db::TDatabase& database, const QByteArray& folder, const QString& registrationFailure);

// Starts the table reader for the connection connectDatabase makes, before anything else is
// done: the connection takes it if nothing it uses changed in between. Quiet.
db::ReaderHeadStart startReaderAhead(const QByteArray& folder);

} // namespace reference
