#pragma once
// The data source as the engine reaches it: through its table reader, a process of its own
// (see reader/table_reader.h, reader_process.h), with a limit on how long the driver may work
// without progress (see reader_watch.h). A file on which the driver hangs or crashes costs the
// reader, never the window: it is reported as damaged, and while the file is unchanged the
// driver is not sent back to the part that failed (see verdict_cache.h). A reader ended from
// outside, or short of memory, says nothing about the file: the wait it served fails, and the
// next one starts a new reader.
//
// A reader started ahead (reader_head_start.h) for the same data source, file, driver, program
// and environment is taken in place of a new one once its catalog has come. One that fails,
// ends or stops moving before that is stopped without a word, and a new reader tries again,
// as if there had been none.

#include "platform/db/copy_ahead.h"
#include "platform/db/file_check.h"
#include "platform/db/reader_process.h"
#include "platform/db/shared/reader_protocol.h"
#include "platform/db/shared/table_info.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace db::detail {

// One table's copy: its columns and an SQLite image that holds it (allocated with sqlite3_malloc).
struct TableCopy {
    shared::TableInfo info;
    unsigned char* image = nullptr;
    std::uint64_t size = 0;
};

class ContainedSource {
public:
    // Takes each copy that has come, and the ownership of its image.
    using Adopt = std::function<void(TableCopy&)>;

    ContainedSource(QString dataSource, QByteArray driver, DatabaseFile file, Adopt adopt);
    ~ContainedSource();
    ContainedSource(const ContainedSource&) = delete;
    ContainedSource& operator=(const ContainedSource&) = delete;

    // Starts the reader and waits for the data source's catalog: the names of its tables.
    // Throws EDatabaseError with the reason, naming the file where it is the file's fault.
    std::vector<QString> open();

    // Asks for a copy that is handed over later, from the event loop, in slices small enough to
    // keep the window responsive. A failure is kept quiet: copyNow meets it again.
    void copyAhead(const QString& table, const shared::CopyShape& shape);

    // Waits until the table's copy has been handed over. Throws EDatabaseError with the reason.
    void copyNow(const QString& table, const shared::CopyShape& shape);

    // Takes in whatever has come, without waiting; used by the event loop and the benchmarks.
    void receiveAvailable();
    bool copyingAhead() const { return !requested_.empty(); }
    // The reader's process, or -1 while none runs.
    pid_t readerProcess() const { return process_.pid(); }

private:
    bool running() const { return process_.running(); }
    void start();
    void stop();
    // true when a reader started ahead was taken and its catalog has come.
    bool takeReaderStartedAhead();
    bool awaitCatalogQuietly();
    void request(const QString& key, const QString& table, const shared::CopyShape& shape);
    // Reads at most budget bytes of what has come; false when the reader is gone.
    bool receive(std::size_t budget);
    void dispatch();
    // Blocks until something comes; false when the reader is gone or was given up.
    bool awaitProgress();
    void readerGone(const ReaderEnding& ending);
    void reapReader();
    // A reader that ended while it had nothing to do is replaced without a word.
    void replaceIfEnded();
    QString verdict(const QString& key) const;
    // Whether the file is no longer the one the connection found.
    bool fileChanged() const;
    void watchAhead();
    bool giveUpIfStuck();
    bool giveUpWaiting();
    QString takeFault(const QString& key);
    void listen();

    QString dataSource_;
    QByteArray driver_;
    DatabaseFile file_;
    Adopt adopt_;
    ReaderProcess process_;
    shared::FrameReader frame_;
    shared::TableInfo meta_; // of the image that comes next

    bool catalogCame_ = false;
    std::vector<QString> catalog_;
    QString connectFailure_;
    bool connectFailed_ = false;

    std::deque<QString> requested_;      // case-folded names, in the order the reader serves them
    std::set<QString> handedOver_;       // case-folded names
    std::map<QString, QString> failed_;  // case-folded name -> the reader's reason
    bool waiting_ = false;
    QElapsedTimer sinceWaitBegan_;
    QString interruption_; // why the last reader ended, when that was not the file's fault
    std::pair<QString, QString> fault_; // the part the last reader failed on, and why
    CopyAhead ahead_;
};

} // namespace db::detail
