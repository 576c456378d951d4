#pragma once
// How the engine tells a table reader stuck in the driver from a slow one: by what the reader
// did, never by the clock alone. A reader that spends the driver's time limit of its own
// processor time while nothing moves, neither what it reports nor what it reads, is stuck. One
// that waits for a processor (a loaded machine, a CPU quota), is stopped, or waits for its disk
// spends none, and the file is not to blame.

#include <QElapsedTimer>

#include <cstdint>

#include <sys/types.h>

namespace db::detail {

// How much processor time the driver may spend without a sign of progress before it is taken
// to be caught in a loop.
inline constexpr int kDriverTimeLimitMs = 4000;
// How long a reader may go without any progress at all (no processor time, no reads), stopped
// or waiting for its disk, before the wait is given up; the file is not blamed for that. A
// reader that waits for a processor (runnable: a loaded machine, a CPU quota) is not stalled.
inline constexpr int kStallLimitMs = 60000;
// How much processor time the reader may spend without a word (a report of its work, a copy),
// however busy it keeps itself meanwhile: one that works and never tells is given up, the
// file not blamed. A reader that keeps reporting is waited for however long it takes.
inline constexpr int kAnswerLimitMs = 300000;
// How often the watch looks at the reader.
inline constexpr int kWatchIntervalMs = 100;

// The limit on one wait for an answer; a test may set another (0: back to kAnswerLimitMs).
int answerLimitMs();
void setAnswerLimitForTesting(int ms);

class ReaderWatch {
public:
    enum class Verdict { Working, Stuck, Stalled, Unanswered };

    void start(pid_t pid);
    // Something came from the reader.
    void progressed();
    // Looks at the process; meant to be called every kWatchIntervalMs or so.
    Verdict look();

private:
    void readsMoved();

    pid_t pid_ = -1;
    QElapsedTimer sinceLook_;
    qint64 stuckCpuMs_ = 0; // processor time spent without progress
    qint64 stalledMs_ = 0; // wall time without progress and without processor time
    qint64 silentCpuMs_ = 0; // processor time spent since the reader's last word
    std::int64_t bytesRead_ = -1;
    std::int64_t cpuMs_ = -1;
};

} // namespace db::detail
