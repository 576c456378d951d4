// The engine's side of the table reader: what it asks for, what it waits for, and what it does
// with each frame that comes.
#include "platform/db/contained_source.h"

#include "platform/db/database_error.h"
#include "platform/db/engine.h"
#include "platform/db/reader_head_start.h"
#include "platform/db/verdict_cache.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <poll.h>
#include <sys/socket.h>

namespace db::detail {
namespace {

using namespace shared;

QString folded(const QString& name) { return name.toCaseFolded(); }

// How long a start or a lookup waits before the wait pointer shows.
constexpr int kVisibleWaitMs = 500;

} // namespace

ContainedSource::ContainedSource(QString dataSource, QByteArray driver, DatabaseFile file, Adopt adopt)
    : dataSource_(std::move(dataSource)), driver_(std::move(driver)), file_(std::move(file)), adopt_(std::move(adopt)),
      ahead_([this] { receiveAvailable(); }, [this] { watchAhead(); })
{
}

ContainedSource::~ContainedSource() { stop(); }

void ContainedSource::start()
{
    process_.start(dataSource_, driver_, file_);
    frame_.reset();
    catalogCame_ = connectFailed_ = false;
    interruption_.clear();
}

bool ContainedSource::takeReaderStartedAhead()
{
    if (!detail::takeReaderStartedAhead(readerTicket(dataSource_, driver_, file_), process_))
        return false;
    frame_.reset();
    catalogCame_ = connectFailed_ = false;
    // One that ended after it sent the catalog is not taken either.
    int status = 0;
    if (awaitCatalogQuietly() && !process_.reapIfEnded(status))
        return true;
    stop();
    return false;
}

// The usual wait and watch, but whatever goes wrong is left to the reader started next: no
// verdict is recorded and nothing is told.
bool ContainedSource::awaitCatalogQuietly()
{
    while (running() && !catalogCame_ && !connectFailed_) {
        pollfd ready{process_.socket(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, kWatchIntervalMs);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled > 0 && !receive(SIZE_MAX))
            return false;
        if (sinceWaitBegan_.elapsed() > kVisibleWaitMs)
            Engine::reportBusy();
        if (polled == 0 && process_.watch().look() != ReaderWatch::Verdict::Working)
            return false;
        if (sinceWaitBegan_.elapsed() > answerLimitMs())
            return false;
    }
    return running() && catalogCame_;
}

void ContainedSource::stop()
{
    // Only paused: this may run inside the event loop's own calls.
    ahead_.pause();
    process_.stop();
    frame_.reset();
    requested_.clear();
}

QString ContainedSource::verdict(const QString& key) const { return knownVerdict(file_.identity, key); }

bool ContainedSource::fileChanged() const { return fileIdentity(file_.location) != file_.identity; }

void ContainedSource::reapReader() { readerGone(ReaderProcess::endingOf(process_.reap())); }

// What the reader was at when it failed is what the driver cannot do with this file, if the
// failure was the driver's; any other ending fails only the wait it interrupted.
void ContainedSource::readerGone(const ReaderEnding& ending)
{
    QString key;
    QString reason;
    QString why = ending.what;
    if (!ending.fileFault) {
        interruption_ = why;
    } else if (connectFailed_) {
        // The driver said why it could not open the file; that is the failure.
    } else if (!catalogCame_) {
        key = kCatalogKey;
        reason = QStringLiteral("the database file %1 is damaged: the driver %2").arg(file_.path, why.replace(kWhat, QStringLiteral("its catalog")));
    } else if (!requested_.empty()) {
        key = requested_.front();
        reason = QStringLiteral("the table is damaged: the driver %1").arg(why.replace(kWhat, QStringLiteral("it")));
    }
    if (!key.isEmpty() && ending.lasting)
        recordVerdict(file_.identity, key, reason);
    // Either way the wait it served fails with the reason.
    fault_ = {key, reason};
    stop();
}

// The reason the last reader gave up on that part, when it did; then forgotten.
QString ContainedSource::takeFault(const QString& key)
{
    if (fault_.first != key)
        return {};
    return std::exchange(fault_, {}).second;
}

void ContainedSource::replaceIfEnded()
{
    int status = 0;
    if (!process_.reapIfEnded(status))
        return;
    const ReaderEnding ending = ReaderProcess::endingOf(status);
    if (ending.fileFault)
        readerGone(ending);
    stop();
    open();
}

std::vector<QString> ContainedSource::open()
{
    const QString known = verdict(kCatalogKey);
    if (!known.isEmpty())
        throw EDatabaseError(known);
    fault_ = {};
    sinceWaitBegan_.start();
    if (takeReaderStartedAhead())
        return catalog_;
    start();
    while (!catalogCame_ && !connectFailed_) {
        if (!awaitProgress() && !connectFailed_) {
            const QString reason = takeFault(kCatalogKey);
            if (!reason.isEmpty())
                throw EDatabaseError(reason);
            throw EDatabaseError(interruption_.isEmpty() ? QStringLiteral("the table reader stopped") : interruption_);
        }
    }
    if (connectFailed_) {
        stop();
        if (connectFailure_.isEmpty())
            throw EDatabaseError(QStringLiteral("the driver cannot open the database file %1").arg(file_.path));
        throw EDatabaseError(QStringLiteral("the driver cannot open the database file %1: %2").arg(file_.path, connectFailure_));
    }
    return catalog_;
}

void ContainedSource::request(const QString& key, const QString& table, const CopyShape& shape)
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

void ContainedSource::copyAhead(const QString& table, const CopyShape& shape)
{
    const QString key = folded(table);
    if (!running() || handedOver_.count(key) || failed_.count(key) || !verdict(key).isEmpty())
        return;
    request(key, table, shape);
    listen();
}

void ContainedSource::listen()
{
    if (running() && ahead_.listen(process_.socket()))
        process_.watch().progressed();
}

void ContainedSource::receiveAvailable()
{
    if (running() && !receive(kSliceBytes))
        reapReader();
}

// The reader is watched only while it has work: one that has nothing to send and runs without
// progress for the time limit is stuck in the driver.
void ContainedSource::watchAhead()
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
    giveUpIfStuck();
}

// Ends a reader that has kept the one waiting for its answer too long, however busy it was
// meanwhile; true when it did.
bool ContainedSource::giveUpWaiting()
{
    if (sinceWaitBegan_.elapsed() <= answerLimitMs())
        return false;
    readerGone({QStringLiteral("the table reader did not answer within %1 seconds, though it kept working").arg(answerLimitMs() / 1000), false});
    return true;
}

// Ends a reader that the watch gives up on; true when it did.
bool ContainedSource::giveUpIfStuck()
{
    switch (process_.watch().look()) {
    case ReaderWatch::Verdict::Working:
        return false;
    case ReaderWatch::Verdict::Stuck:
        // Not kept: the next lookup tries again rather than trust one time limit.
        readerGone({QStringLiteral("did not finish reading %1: it made no progress in %2 seconds of its processor time")
                        .arg(kWhat)
                        .arg(kDriverTimeLimitMs / 1000),
                    true, false});
        return true;
    case ReaderWatch::Verdict::Stalled:
        readerGone({QStringLiteral("the table reader made no progress for %1 seconds: it is stopped, or its disk does not answer")
                        .arg(kStallLimitMs / 1000),
                    false});
        return true;
    }
    return false;
}

void ContainedSource::copyNow(const QString& table, const CopyShape& shape)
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
            if (!awaitProgress())
                break;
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
}

bool ContainedSource::awaitProgress()
{
    waiting_ = true;
    for (;;) {
        pollfd ready{process_.socket(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, kWatchIntervalMs);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled > 0) {
            const bool alive = receive(SIZE_MAX);
            waiting_ = false;
            if (!alive)
                reapReader();
            return alive;
        }
        // The wait pointer shows through a long wait, whatever the reader says.
        if (sinceWaitBegan_.elapsed() > kVisibleWaitMs)
            Engine::reportBusy();
        if (giveUpWaiting() || giveUpIfStuck()) {
            waiting_ = false;
            return false;
        }
    }
}

bool ContainedSource::receive(std::size_t budget)
{
    std::size_t taken = 0;
    while (taken < budget) {
        const std::uint64_t want = frame_.wanted();
        if (want > 0) {
            const ssize_t got = ::recv(process_.socket(), frame_.room(), std::min<std::uint64_t>(want, budget - taken), MSG_DONTWAIT);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            if (got <= 0)
                return false;
            taken += std::size_t(got);
            process_.watch().progressed();
            if (!frame_.took(std::size_t(got))) {
                // This program's memory, not the reader's and not the file.
                readerGone({QStringLiteral("memory ran out: the table's copy of %1 MB does not fit in the program's memory")
                                .arg(qulonglong((frame_.length() >> 20) + 1)),
                            false});
                return true;
            }
        }
        if (frame_.complete()) {
            dispatch();
            frame_.next();
            if (!running())
                return true;
        }
    }
    return true;
}

void ContainedSource::dispatch()
{
    const QByteArray& payload = frame_.payload();
    switch (frame_.kind()) {
    case kCatalog:
        catalog_.clear();
        for (const QByteArray& line : payload.split('\n'))
            if (!line.isEmpty())
                catalog_.push_back(QString::fromUtf8(line));
        catalogCame_ = true;
        break;
    case kConnectFailed:
        connectFailure_ = QString::fromUtf8(payload);
        connectFailed_ = true;
        break;
    case kProgress:
        if (waiting_)
            Engine::reportBusy();
        break;
    case kTableMeta:
        meta_ = parseTableMeta(payload);
        break;
    case kTableImage: {
        TableCopy copy{meta_, frame_.takeImage(), frame_.length()};
        const QString key = folded(copy.info.name);
        if (!requested_.empty())
            requested_.pop_front();
        try {
            adopt_(copy);
            handedOver_.insert(key);
        } catch (const EDatabaseError& error) {
            failed_[key] = error.message();
        }
        sqlite3_free(copy.image); // whatever the adopter did not take
        break;
    }
    case kTableFailed: {
        const qsizetype end = payload.indexOf('\n');
        failed_[folded(QString::fromUtf8(payload.left(end)))] = QString::fromUtf8(payload.mid(end + 1));
        if (!requested_.empty())
            requested_.pop_front();
        break;
    }
    default:
        break;
    }
}

} // namespace db::detail
