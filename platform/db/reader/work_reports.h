#pragma once
// What the table reader sends while it works: the frames of its two threads, each whole, and
// the reports of how far it has come.

#include "platform/db/shared/reader_protocol.h"

#include <QByteArray>

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <pthread.h>

namespace db::reader {

// The frames of the reader's two threads, each whole: the copies and the reports of its work.
class Channel {
public:
    explicit Channel(int socket) : socket_(socket) {}
    int socket() const { return socket_; }
    bool send(shared::Kind kind, const QByteArray& payload);
    bool send(shared::Kind kind, const void* payload, std::uint64_t length);
    // Sends nothing while a copy is on its way: that is progress enough.
    bool trySend(shared::Kind kind, const char* payload, std::uint64_t length);

private:
    int socket_;
    std::mutex mutex_;
};

// The statement database's work, counted as SQLite runs it (an sqlite3_progress_handler):
// building an index or an image of a long table reads no row and no block, yet is progress.
int countStatementSteps(void*);

// While the reader works, the engine hears every few hundred milliseconds how far it has come:
// the rows fetched, the blocks read from the disk and the statement database's steps. A driver
// that spins moves none of them. The
// thread has a small stack and allocates nothing, so it costs next to nothing of a memory
// limit; where it cannot be had, the engine still sees the reader's reads.
class WorkReports {
public:
    explicit WorkReports(Channel& channel);
    ~WorkReports();
    WorkReports(const WorkReports&) = delete;
    WorkReports& operator=(const WorkReports&) = delete;

private:
    static void* run(void* self);
    void report();

    Channel& channel_;
    pthread_t thread_{};
    bool running_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

} // namespace db::reader
