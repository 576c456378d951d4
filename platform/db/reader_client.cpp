// The engine's side of the table reader: what it asks for, what it waits for, and what it does
// with each reply that comes.
#include "platform/db/reader_client.h"

#include "platform/db/database_error.h"
#include "platform/db/engine.h"
#include "platform/db/reader_head_start.h"
#include "platform/db/verdict_cache.h"

#include <QLoggingCategory>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include <poll.h>

namespace db::detail {
namespace {

using namespace shared;

// The engine's messages: a warning where it gives a reader up or a copy fails and goes on
// without it; what the reader and the copies do, for debugging.
Q_LOGGING_CATEGORY(lcEngine, "project1.db", QtWarningMsg)

QString folded(const QString& name) { return name.toCaseFolded(); }

// How long a start or a lookup waits before the wait pointer shows.
constexpr int kVisibleWaitMs = 500;

} // namespace

ReaderClient::ReaderClient(QString dataSource, QByteArray driver, DatabaseFile file, Adopt adopt)
    : dataSource_(std::move(dataSource)), driver_(std::move(driver)), file_(std::move(file)), adopt_(std::move(adopt)),
      ahead_([this] { receiveAvailable(); }, [this] { watchAhead(); })
{
}

ReaderClient::~ReaderClient() { stop(); }

void ReaderClient::start()
{
    process_.start(dataSource_, driver_, file_);
    replies_.reset();
    state_ = State::Connecting;
    interruption_.clear();
    qCDebug(lcEngine).noquote() << QStringLiteral("table reader %1 started for %2 (data source %3)")
                                       .arg(process_.pid())
                                       .arg(file_.path, dataSource_);
}

bool ReaderClient::takeReaderStartedAhead()
{
    if (!detail::takeReaderStartedAhead(readerTicket(dataSource_, driver_, file_), process_))
        return false;
    replies_.reset();
    state_ = State::Connecting;
    // Whatever goes wrong is left to the reader started next.
    while (running() && state_ == State::Connecting)
        if (!await(Wait::Quiet))
            break;
    // One that ended after it sent the catalog is not taken either, even where its end cannot be
    // reaped yet.
    int status = 0;
    if (running() && state_ == State::Serving && !process_.hungUp() && !process_.reapIfEnded(status)) {
        qCDebug(lcEngine).noquote()
            << QStringLiteral("table reader %1, started ahead, taken for %2").arg(process_.pid()).arg(file_.path);
        return true;
    }
    qCDebug(lcEngine).noquote()
        << QStringLiteral("the table reader started ahead is not taken for %1: a new one starts").arg(file_.path);
    stop();
    return false;
}

void ReaderClient::stop()
{
    // Only paused: this may run inside the event loop's own calls.
    ahead_.pause();
    process_.stop();
    replies_.reset();
    requested_.clear();
}

void ReaderClient::end()
{
    if (!running())
        return;
    qCDebug(lcEngine).noquote()
        << QStringLiteral("table reader %1 of %2 ends: it has nothing left to do").arg(process_.pid()).arg(file_.path);
    stop();
}

QString ReaderClient::verdict(const QString& key) const { return knownVerdict(file_.identity, key); }

bool ReaderClient::fileChanged() const { return fileIdentity(file_.location) != file_.identity; }

void ReaderClient::reapReader() { readerGone(ReaderProcess::endingOf(process_.reap())); }

// What the reader was at when the driver failed, and the reason that gives; nothing when the
// reader was at nothing of the file's.
std::pair<QString, QString> ReaderClient::partFailed(QString why) const
{
    switch (state_) {
    case State::Refused:
        // The driver said why it could not open the file; that is the failure.
        return {};
    case State::Connecting:
        return {kCatalogKey,
                QStringLiteral("the database file %1 is damaged: the driver %2")
                    .arg(file_.path, why.replace(kWhat, QStringLiteral("its catalog")))};
    case State::Serving:
        if (requested_.empty())
            return {};
        return {requested_.front(),
                QStringLiteral("the table is damaged: the driver %1").arg(why.replace(kWhat, QStringLiteral("it")))};
    }
    return {};
}

// What the reader was at when it failed is what the driver cannot do with this file, if the
// failure was the driver's; any other ending fails only the wait it interrupted.
void ReaderClient::readerGone(const ReaderEnding& ending)
{
    qCWarning(lcEngine).noquote()
        << QStringLiteral("the table reader of %1 is given up: %2").arg(file_.path, endingShown(ending));
    std::pair<QString, QString> fault;
    if (ending.fileFault)
        fault = partFailed(ending.what);
    else
        interruption_ = ending.what;
    if (!fault.first.isEmpty() && ending.lasting)
        recordVerdict(file_.identity, fault.first, fault.second);
    // Either way the wait it served fails with the reason.
    fault_ = fault;
    stop();
}

// An ending as a message tells it, of the part the reader was at.
QString ReaderClient::endingShown(const ReaderEnding& ending) const
{
    QString part = QStringLiteral("the file");
    if (state_ == State::Connecting)
        part = QStringLiteral("its catalog");
    else if (state_ == State::Serving && !requested_.empty())
        part = QStringLiteral("the table %1").arg(requested_.front());
    return QString(ending.what).replace(kWhat, part);
}

// The reason the last reader gave up on that part, when it did; then forgotten.
QString ReaderClient::takeFault(const QString& key)
{
    if (fault_.first != key)
        return {};
    return std::exchange(fault_, {}).second;
}

void ReaderClient::replaceIfEnded()
{
    int status = 0;
    if (!process_.reapIfEnded(status))
        return;
    const ReaderEnding ending = ReaderProcess::endingOf(status);
    if (ending.fileFault)
        readerGone(ending);
    else
        qCWarning(lcEngine).noquote()
            << QStringLiteral("the table reader of %1 ended while it had nothing to do: %2; a new one starts")
                   .arg(file_.path, endingShown(ending));
    stop();
    open();
}

std::vector<QString> ReaderClient::open()
{
    const QString known = verdict(kCatalogKey);
    if (!known.isEmpty()) {
        qCDebug(lcEngine).noquote()
            << QStringLiteral("%1 failed before and is unchanged: not read again").arg(file_.path);
        throw EDatabaseError(known);
    }
    fault_ = {};
    sinceWaitBegan_.start();
    if (takeReaderStartedAhead())
        return catalog_;
    start();
    bool answering = true;
    while (answering && state_ == State::Connecting)
        answering = await(Wait::Told);
    if (state_ == State::Refused) {
        stop();
        throw EDatabaseError(refusal());
    }
    if (!answering)
        throw EDatabaseError(whyNoCatalog());
    return catalog_;
}

QString ReaderClient::refusal() const
{
    if (refusal_.isEmpty())
        return QStringLiteral("the driver cannot open the database file %1").arg(file_.path);
    return QStringLiteral("the driver cannot open the database file %1: %2").arg(file_.path, refusal_);
}

QString ReaderClient::whyNoCatalog()
{
    const QString reason = takeFault(kCatalogKey);
    if (!reason.isEmpty())
        return reason;
    return interruption_.isEmpty() ? QStringLiteral("the table reader stopped") : interruption_;
}

void ReaderClient::request(const QString& key, const QString& table, const CopyShape& shape)
{
    if (std::find(requested_.begin(), requested_.end(), key) != requested_.end())
        return;
    const QByteArray payload = copyRequestPayload(table, shape);
    if (!send(process_.socket(), kCopy, payload)) {
        reapReader();
        return;
    }
    requested_.push_back(key);
}

void ReaderClient::copyAhead(const QString& table, const CopyShape& shape)
{
    const QString key = folded(table);
    if (!running() || handedOver_.count(key) || failed_.count(key) || !verdict(key).isEmpty())
        return;
    request(key, table, shape);
    listen();
}

void ReaderClient::listen()
{
    if (running() && ahead_.listen(process_.socket()))
        process_.watch().progressed();
}

void ReaderClient::receiveAvailable()
{
    if (running() && !receive(kSliceBytes, Blocking::No))
        reapReader();
}

// The reader is watched only while it has work: one that has nothing to send and runs without
// progress for the time limit is stuck in the driver.
void ReaderClient::watchAhead()
{
    if (!running() || requested_.empty()) {
        ahead_.stopWatching();
        return;
    }
    pollfd ready{process_.socket(), POLLIN, 0};
    if (::poll(&ready, 1, 0) > 0) {
        process_.watch().progressed();
        return;
    }
    if (const std::optional<ReaderEnding> ending = givenUpByTheWatch(process_.watch().look()))
        readerGone(*ending);
}

void ReaderClient::copyNow(const QString& table, const CopyShape& shape)
{
    const QString key = folded(table);
    failed_.erase(key); // copied again, as at every first use
    fault_ = {};
    sinceWaitBegan_.start();
    // A reader that dies on another table is replaced; one that keeps dying is given up.
    for (int attempt = 0; !handedOver_.count(key); ++attempt) {
        const QString known = verdict(key);
        if (!known.isEmpty()) {
            if (!fileChanged())
                throw EDatabaseError(known);
            // Another file stands there now: it gets a reading of its own.
            stop();
            file_ = checkDatabaseFile(file_.location);
            continue;
        }
        if (attempt == 3)
            throw EDatabaseError(QStringLiteral("the table reader keeps stopping"));
        replaceIfEnded();
        if (!running())
            open();
        request(key, table, shape);
        while (running() && !handedOver_.count(key) && !failed_.count(key))
            if (!await(Wait::Told))
                break;
        throwIfCopyFailed(key);
    }
}

void ReaderClient::throwIfCopyFailed(const QString& key)
{
    const QString fault = takeFault(key);
    if (!fault.isEmpty())
        throw EDatabaseError(fault);
    const auto failure = failed_.find(key);
    if (failure != failed_.end()) {
        const QString reason = failure->second;
        failed_.erase(failure);
        throw EDatabaseError(reason);
    }
    if (!running() && !interruption_.isEmpty())
        throw EDatabaseError(std::exchange(interruption_, QString()));
}

// The one wait for the reader, whether the reader's failure is to be told or kept quiet.
bool ReaderClient::await(Wait wait)
{
    for (;;) {
        pollfd ready{process_.socket(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, kWatchIntervalMs);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled > 0) {
            if (receive(SIZE_MAX, Blocking::Yes))
                return true;
            if (wait == Wait::Told)
                reapReader();
            else
                stop();
            return false;
        }
        // The wait pointer shows through a long wait, whatever the reader says.
        if (sinceWaitBegan_.elapsed() > kVisibleWaitMs)
            Engine::reportBusy();
        if (const std::optional<ReaderEnding> ending = reasonToGiveUp()) {
            giveUp(wait, *ending);
            return false;
        }
    }
}

// The watch decides, by what the reader does, never by the clock: a reader that keeps telling
// of its work is waited for however slow it is.
std::optional<ReaderEnding> ReaderClient::reasonToGiveUp() { return givenUpByTheWatch(process_.watch().look()); }

void ReaderClient::giveUp(Wait wait, const ReaderEnding& ending)
{
    if (wait == Wait::Told)
        readerGone(ending);
    else
        stop();
}

bool ReaderClient::receive(std::size_t budget, Blocking blocking)
{
    ReaderReply reply;
    for (;;) {
        switch (replies_.next(process_.socket(), budget, process_.watch(), reply)) {
        case ReaderReplies::Received::Nothing:
            return true;
        case ReaderReplies::Received::Closed:
            return false;
        case ReaderReplies::Received::OutOfMemory:
            // This program's memory, not the reader's and not the file.
            readerGone({QStringLiteral("memory ran out: the table's copy of %1 MB does not fit in the program's memory")
                            .arg(static_cast<qulonglong>(replies_.frameLength() >> 20) + 1),
                        false});
            return true;
        case ReaderReplies::Received::Reply:
            take(reply, blocking);
            if (!running())
                return true;
            break;
        }
    }
}

void ReaderClient::take(ReaderReply& reply, Blocking blocking)
{
    switch (reply.kind) {
    case ReaderReply::Kind::Catalog:
        catalog_ = std::move(reply.tables);
        state_ = State::Serving;
        qCDebug(lcEngine).noquote() << QStringLiteral("catalog of %1: %2 tables, %3 ms into the wait")
                                           .arg(file_.path)
                                           .arg(catalog_.size())
                                           .arg(sinceWaitBegan_.elapsed());
        break;
    case ReaderReply::Kind::Refused:
        refusal_ = reply.reason;
        state_ = State::Refused;
        break;
    case ReaderReply::Kind::RowsProgressed:
        if (blocking == Blocking::Yes)
            Engine::reportBusy();
        break;
    case ReaderReply::Kind::CopyCame:
        copyCame(reply.copy);
        break;
    case ReaderReply::Kind::CopyFailed:
        copyFailed(reply.table, reply.reason);
        break;
    }
}

void ReaderClient::copyCame(TableCopy& copy)
{
    const QString key = folded(copy.info.name);
    if (!requested_.empty())
        requested_.pop_front();
    try {
        adopt_(copy);
        handedOver_.insert(key);
        qCDebug(lcEngine).noquote()
            << QStringLiteral("copy of %1 taken in: %2 kB").arg(copy.info.name).arg(copy.size >> 10);
    } catch (const EDatabaseError& error) {
        qCWarning(lcEngine).noquote()
            << QStringLiteral("the copy of %1 cannot be taken in: %2").arg(copy.info.name, error.message());
        failed_[key] = error.message();
    }
    sqlite3_free(copy.image); // whatever the adopter did not take
}

void ReaderClient::copyFailed(const QString& table, const QString& reason)
{
    qCWarning(lcEngine).noquote() << QStringLiteral("the copy of %1 from %2 failed: %3").arg(table, file_.path, reason);
    failed_[folded(table)] = reason;
    if (!requested_.empty())
        requested_.pop_front();
}

} // namespace db::detail
