#pragma once
// The engine's client of its table reader: the data source as the engine reaches it, through a
// process of its own (see reader/table_reader.h, reader_process.h), with a limit on how long the
// driver may work without progress (see reader_watch.h). A file on which the driver hangs or
// crashes costs the reader, never the window: it is reported as damaged, and while the file is
// unchanged the driver is not sent back to the part that failed (see verdict_cache.h). A reader
// ended from outside, or short of memory, says nothing about the file: the wait it served fails,
// and the next one starts a new reader.
//
// The reader started last is in one of three states: Connecting until its catalog comes, then
// Serving (the copies asked for come back in the order asked), or Refused when the driver cannot
// open the file. Whether it still runs is its process's to say: a reader that ends leaves its
// state behind, so that the wait it served can tell why it failed.
//
// The hand-over from the early start (reader_head_start.h): app::run starts a reader before the
// window is built. open() takes it in place of a new one when it was started for the same ticket
// (data source, file with its identity, driver and its library, reader program, environment):
// its process and its watch are taken over as if started here, and it is waited for quietly
// until its catalog comes. One that fails, is refused, ends, stops moving or outlasts the answer
// limit before that, or ends right after sending the catalog, is stopped without a word: no
// verdict is recorded and nothing is told, and a new reader tries again, as if there had been
// none. The quiet wait counts toward the open's answer limit. A reader started for another
// ticket is stopped unused.

#include "platform/db/copy_ahead.h"
#include "platform/db/file_check.h"
#include "platform/db/reader_process.h"
#include "platform/db/reader_replies.h"
#include "platform/db/shared/table_info.h"

#include <QElapsedTimer>
#include <QString>

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace db::detail {

class ReaderClient {
public:
    // Takes each copy that has come, and the ownership of its image.
    using Adopt = std::function<void(TableCopy&)>;

    ReaderClient(QString dataSource, QByteArray driver, DatabaseFile file, Adopt adopt);
    ~ReaderClient();
    ReaderClient(const ReaderClient&) = delete;
    ReaderClient& operator=(const ReaderClient&) = delete;

    // Starts the reader and waits for the data source's catalog: the names of its tables.
    // Throws EDatabaseError with the reason, naming the file where it is the file's fault.
    std::vector<QString> open();

    // Asks for a copy that is handed over later, from the event loop, in slices small enough to
    // keep the window responsive. A failure is kept quiet: copyNow meets it again.
    void copyAhead(const QString& table, const shared::CopyShape& shape);

    // Waits until the table's copy has been handed over. Throws EDatabaseError with the reason.
    void copyNow(const QString& table, const shared::CopyShape& shape);

    bool copyingAhead() const { return !requested_.empty(); }
    // Ends the reader, which has nothing left to do: a close, not a failure (nothing is told or
    // recorded); the next copy asked for starts a new one.
    void end();
    // The reader's process, or -1 while none runs.
    pid_t readerProcess() const { return process_.pid(); }

private:
    enum class State { Connecting, Serving, Refused };
    // How a wait meets a reader that fails or is given up: Told records what the file did and
    // fails the wait with the reason; Quiet only stops the reader, for the next one to try.
    enum class Wait { Told, Quiet };
    // Whether someone blocks on what comes: only then do the reader's progress reports show.
    enum class Blocking { No, Yes };

    bool running() const { return process_.running(); }
    // Takes in whatever has come, without waiting: the copy ahead's turn in the event loop.
    void receiveAvailable();
    void start();
    void stop();
    // true when a reader started ahead was taken and its catalog has come.
    bool takeReaderStartedAhead();
    QString refusal() const;
    QString whyNoCatalog();
    void request(const QString& key, const QString& table, const shared::CopyShape& shape);
    void throwIfCopyFailed(const QString& key);

    // Blocks until something comes and takes it in; false when the reader is gone or was given up.
    bool await(Wait wait);
    std::optional<ReaderEnding> reasonToGiveUp();
    void giveUp(Wait wait, const ReaderEnding& ending);
    // Reads at most budget bytes of what has come; false when the reader is gone.
    bool receive(std::size_t budget, Blocking blocking);
    void take(ReaderReply& reply, Blocking blocking);
    void copyCame(TableCopy& copy);
    void copyFailed(const QString& table, const QString& reason);

    void readerGone(const ReaderEnding& ending);
    std::pair<QString, QString> partFailed(QString why) const;
    QString endingShown(const ReaderEnding& ending) const;
    void reapReader();
    // A reader that ended while it had nothing to do is replaced without a word.
    void replaceIfEnded();
    QString verdict(const QString& key) const;
    // Whether the file is no longer the one the connection found.
    bool fileChanged() const;
    QString takeFault(const QString& key);
    void listen();
    void watchAhead();

    QString dataSource_;
    QByteArray driver_;
    DatabaseFile file_;
    Adopt adopt_;
    ReaderProcess process_;
    ReaderReplies replies_;

    State state_ = State::Connecting; // of the reader started last
    std::vector<QString> catalog_;
    QString refusal_; // the driver's reason, once Refused

    std::deque<QString> requested_; // case-folded names, in the order the reader serves them
    std::set<QString> handedOver_; // case-folded names
    std::map<QString, QString> failed_; // case-folded name -> the reader's reason
    QElapsedTimer sinceWaitBegan_;
    QString interruption_; // why the last reader ended, when that was not the file's fault
    std::pair<QString, QString> fault_; // the part the last reader failed on, and why
    CopyAhead ahead_;
};

} // namespace db::detail
