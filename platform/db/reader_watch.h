#pragma once
// How the engine tells a table reader stuck in the driver from a slow one: it counts only the
// time in which the reader runs and nothing moves, neither what it reports nor what it reads.
// A reader that is stopped, or waits for its disk, is not stuck: the file is not to blame.

#include <QElapsedTimer>

#include <cstdint>

#include <sys/types.h>

namespace db::detail {

// How long the driver may run without a sign of progress before the file is taken as damaged.
inline constexpr int kDriverTimeLimitMs = 4000;
// How long a reader may go without any progress at all, stopped or waiting for its disk, before
// the wait is given up; the file is not blamed for that.
inline constexpr int kStallLimitMs = 60000;
// How often the watch looks at the reader.
inline constexpr int kWatchIntervalMs = 100;

class ReaderWatch {
public:
    enum class Verdict { Working, Stuck, Stalled };

    void start(pid_t pid);
    // Something came from the reader.
    void progressed();
    // Looks at the process; meant to be called every kWatchIntervalMs or so.
    Verdict look();

private:
    pid_t pid_ = -1;
    QElapsedTimer sinceLook_;
    qint64 stuckMs_ = 0;   // running without progress
    qint64 stalledMs_ = 0; // without progress, whatever the state
    std::int64_t bytesRead_ = -1;
};

} // namespace db::detail
