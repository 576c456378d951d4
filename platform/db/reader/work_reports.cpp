/*
 * Shows the engine that the reader still moves, through a second thread that shares the socket
 * with the copying one. Channel's mutex keeps their frames apart. At each interval the thread
 * joins the counters into one text and sends it only where it differs from the last one sent.
 */
#include "platform/db/reader/work_reports.h"

#include "platform/db/reader/table_copier.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <sys/resource.h>

namespace db::reader {
namespace {

using namespace db::shared;

std::atomic<long> statementSteps{0};

std::int64_t blocksRead()
{
    rusage usage{};
    return ::getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_inblock : 0;
}

} // namespace

bool Channel::send(Kind kind, const QByteArray& payload)
{
    return send(kind, payload.constData(), std::uint64_t(payload.size()));
}

bool Channel::send(Kind kind, const void* payload, std::uint64_t length)
{
    const std::lock_guard lock(mutex_);
    return reader::send(socket_, kind, payload, length);
}

bool Channel::trySend(Kind kind, const char* payload, std::uint64_t length)
{
    const std::unique_lock lock(mutex_, std::try_to_lock);
    return lock.owns_lock() && reader::send(socket_, kind, payload, length);
}

int countStatementSteps(void*)
{
    statementSteps.fetch_add(1, std::memory_order_relaxed);
    // Anything but 0 would make SQLite interrupt the running statement.
    return 0;
}

WorkReports::WorkReports(Channel& channel) : channel_(channel)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, std::size_t{64} * 1024);
    running_ = pthread_create(&thread_, &attributes, &WorkReports::run, this) == 0;
    pthread_attr_destroy(&attributes);
}

WorkReports::~WorkReports()
{
    if (!running_)
        return;
    {
        // Set under the lock, so the thread cannot miss it between its test and its sleep.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    // The thread uses this object's members, so they must outlive it.
    pthread_join(thread_, nullptr);
}

void* WorkReports::run(void* self)
{
    static_cast<WorkReports*>(self)->report();
    return nullptr;
}

void WorkReports::report()
{
    char last[64] = {};
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(kWorkingIntervalMs), [this] { return stopping_; })) {
        char now[64];
        const int length =
            std::snprintf(now, sizeof now, "%ld %lld %ld", rowsFetched(), static_cast<long long>(blocksRead()),
                          statementSteps.load(std::memory_order_relaxed));
        // A report that found the channel busy leaves last as it was, so the next interval tries
        // again even if the numbers have not moved.
        if (std::strcmp(now, last) != 0 && channel_.trySend(kWorking, now, std::uint64_t(length)))
            std::memcpy(last, now, sizeof now);
    }
}

} // namespace db::reader
