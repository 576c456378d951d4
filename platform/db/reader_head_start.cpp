/*
 * Starts a reader early and parks it, with the ticket it was started for, in a single process-wide
 * slot. The constructor empties the slot, runs the checks and fills it again only once the
 * reader's start has succeeded. From there takeReaderStartedAhead moves the process into the
 * caller's own, or dropWaitingReader destroys it. Both leave the slot empty, so a reader is handed
 * over at most once.
 */
#include "platform/db/reader_head_start.h"

#include "platform/db/copy_store.h"
#include "platform/db/engine.h"
#include "platform/db/odbc_configuration.h"
#include "platform/db/reader_process.h"
#include "platform/db/source_check.h"
#include "platform/db/verdict_cache.h"

#include <exception>
#include <memory>
#include <utility>

namespace db {
namespace {

struct WaitingReader {
    detail::ReaderTicket ticket;
    std::unique_ptr<detail::ReaderProcess> process;
};

// One at most for the process: the program has one connection.
std::unique_ptr<WaitingReader>& waiting()
{
    static std::unique_ptr<WaitingReader> reader;
    return reader;
}

// The reader's destructor stops and reaps it.
void dropWaitingReader() { waiting().reset(); }

QString catalogName(const std::vector<QString>& catalog, const QString& table)
{
    for (const QString& name : catalog)
        if (name.compare(table, Qt::CaseInsensitive) == 0)
            return name;
    return {};
}

// Whether the copies kept for the file hold its catalog and all these tables.
bool keptWhole(const detail::DatabaseFile& file, const QByteArray& driver, const ReaderHeadStart::Tables& tables)
{
    // With no tables named, nothing shows that the kept copies will do, so the reader is started.
    if (tables.empty())
        return false;
    const std::unique_ptr<detail::CopyStore> store = detail::CopyStore::open(file, driver);
    std::vector<QString> catalog;
    if (!store || !store->takeCatalog(catalog))
        return false;
    for (const auto& [table, shape] : tables) {
        // The store is asked by the catalog's spelling: a request for "orders" looks up "Orders"
        // if the catalog has it so.
        const QString name = catalogName(catalog, table);
        if (name.isEmpty() || !store->holds(name, shape))
            return false;
    }
    return true;
}

} // namespace

ReaderHeadStart::ReaderHeadStart(const QString& dataSource, const QByteArray& databaseFile,
                                 const QByteArray& registeredDriver, const Tables& tables)
{
    dropWaitingReader();
    const db::ReadsBeforeRegistration beforeRegistration;
    try {
        Engine::instance().start();
        // What can be seen without the driver is refused before the driver sees it, here too.
        const QByteArray driver = detail::checkDataSource(dataSource, registeredDriver).driver;
        const detail::DatabaseFile file = detail::checkDatabaseFile(databaseFile);
        if (!detail::knownVerdict(file.identity, detail::kCatalogKey).isEmpty() || keptWhole(file, driver, tables))
            return;
        auto reader = std::make_unique<WaitingReader>(
            WaitingReader{detail::readerTicket(dataSource, driver, file), std::make_unique<detail::ReaderProcess>()});
        // When this throws, the local reader is destroyed and the slot stays empty.
        reader->process->start(dataSource, driver, file);
        waiting() = std::move(reader);
    } catch (const std::exception&) {
        // The connection meets the same failure and tells it.
    }
}

void ReaderHeadStart::discardUnused() { dropWaitingReader(); }

pid_t ReaderHeadStart::waitingReader() { return waiting() ? waiting()->process->pid() : -1; }

} // namespace db

namespace db::detail {

// The values follow the order of ReaderTicket's fields. Library, program and environment are
// looked up at each call, so a change between the early start and the connection makes the tickets
// differ.
ReaderTicket readerTicket(const QString& dataSource, const QByteArray& driver, const DatabaseFile& file)
{
    return {
        dataSource,           file.location,           file.identity, driver, driverLibrary(QString::fromUtf8(driver)),
        tableReaderProgram(), tableReaderEnvironment()};
}

bool takeReaderStartedAhead(const ReaderTicket& ticket, ReaderProcess& into)
{
    // The slot is emptied before the tickets are compared, so a reader that does not match is
    // destroyed on return.
    std::unique_ptr<WaitingReader> reader = std::exchange(waiting(), nullptr);
    if (!reader || !(reader->ticket == ticket))
        return false;
    // Leaves the waiting process object without a pid, so destroying it on return does not stop
    // the reader just handed over.
    into.takeOver(*reader->process);
    return true;
}

} // namespace db::detail
