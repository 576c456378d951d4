#pragma once
// A table reader started ahead of the connection that is to use it: it connects and reads the
// catalog while the program builds its window. The connection takes it only when it was started
// for exactly what the connection uses (see reader_client.h); any other is stopped unused.

#include "platform/db/file_check.h"
#include "platform/db/shared/table_info.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace db {

class ReaderHeadStart {
public:
    // The tables the connection will ask for first, each with the shape of its copy.
    using Tables = std::vector<std::pair<QString, shared::CopyShape>>;

    // Runs the checks the connection runs before the driver sees anything, and starts the reader
    // when they all pass, unless the copies kept for the file hold the catalog and every one of
    // the tables (see copy_store.h): then the connection needs no reader. Quiet whatever
    // happens: the connection reports for itself. The registered driver is the one the program
    // registered the data source with (see checkDataSource).
    ReaderHeadStart(const QString& dataSource, const QByteArray& databaseFile, const QByteArray& registeredDriver = {},
                    const Tables& tables = {});
    // Stops and reaps the reader if no connection took it.
    ~ReaderHeadStart() { discardUnused(); }
    ReaderHeadStart(const ReaderHeadStart&) = delete;
    ReaderHeadStart& operator=(const ReaderHeadStart&) = delete;

    // Once the connection was made, or could not be: a reader still waiting is stopped and reaped.
    void discardUnused();

    // The reader that waits to be taken, or -1.
    static pid_t waitingReader();
};

} // namespace db

namespace db::detail {

class ReaderProcess;

// What a reader reads and how: equal tickets make the same reader.
struct ReaderTicket {
    QString dataSource;
    QByteArray location;
    QString identity;
    QByteArray driver; // the driver the reader connects with
    QString driverLibrary;
    QByteArray program;
    std::vector<std::string> environment;
    bool operator==(const ReaderTicket&) const = default;
};

ReaderTicket readerTicket(const QString& dataSource, const QByteArray& driver, const DatabaseFile& file);

// Hands the waiting reader over when it was started for this ticket; any other is stopped and
// reaped. false when none was handed over.
bool takeReaderStartedAhead(const ReaderTicket& ticket, ReaderProcess& into);

} // namespace db::detail
