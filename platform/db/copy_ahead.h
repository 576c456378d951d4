#pragma once
// How copies asked for ahead come in while the window is idle: the event loop reads the
// reader's socket whenever it has something, a slice at a time, and looks at the reader every
// kWatchIntervalMs while it works ahead.

#include <cstddef>
#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace db::detail {

// What one event-loop turn takes in: a few hundred microseconds of copying at most.
inline constexpr std::size_t kSliceBytes = std::size_t{256} * 1024;

class CopyAhead {
public:
    // receive: takes in what has come; watch: looks at the reader.
    CopyAhead(std::function<void()> receive, std::function<void()> watch);
    ~CopyAhead();
    CopyAhead(const CopyAhead&) = delete;
    CopyAhead& operator=(const CopyAhead&) = delete;

    // Listens on the socket (another one than before, too) and starts the watch; false, and
    // nothing happens, without an application whose event loop would run them.
    bool listen(int socket);
    // Stops listening and watching. Safe inside their own calls: they are only disabled.
    void pause();
    // Stops the watch alone: the reader has nothing more to do ahead.
    void stopWatching();

private:
    std::function<void()> receive_;
    std::function<void()> watch_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QTimer> ticker_;
};

} // namespace db::detail
