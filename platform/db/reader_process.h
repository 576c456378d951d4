#pragma once
// The table reader's process, as the engine starts, watches and ends it: the program beside the
// running executable, with its socket, the file and of the environment only what the ODBC stack
// reads; and how it ended, told apart into the driver's failure on the file and everything else.

#include "platform/db/file_check.h"
#include "platform/db/reader_watch.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace db::detail {

// In what an ending says the driver did, the part of the file it was reading.
inline const QString kWhat = QStringLiteral("%WHAT%");

// How a reader ended: what the driver did, with kWhat for the part it was reading, whether
// that is the file's fault, and whether it holds for the file as it is (a crash does; a time
// limit reached, which a slow machine may reach too, does not).
struct ReaderEnding {
    QString what;
    bool fileFault = false;
    bool lasting = true;
};

class ReaderProcess {
public:
    ReaderProcess() = default;
    ~ReaderProcess() { stop(); }
    ReaderProcess(const ReaderProcess&) = delete;
    ReaderProcess& operator=(const ReaderProcess&) = delete;

    // Starts a reader for the data source and the file, through that driver, and its watch.
    // Throws EDatabaseError with the reason.
    void start(const QString& dataSource, const QByteArray& driver, const DatabaseFile& file);
    // Ends the reader, if one runs, and reaps it: it holds nothing worth finishing.
    void stop();
    // Takes the other's reader, with its watch, as if this one had started it.
    void takeOver(ReaderProcess& other);
    // Reaps a reader whose socket has closed: its wait status.
    int reap();
    // Reaps the reader if it has ended, without waiting; false while it runs (or none does).
    bool reapIfEnded(int& status);
    // Whether the reader's end of the socket is closed: a killed reader's is closed before its
    // exit can be reaped (a process shows as ended while its other threads still end).
    bool hungUp() const;

    bool running() const { return socket_ >= 0; }
    int socket() const { return socket_; }
    // The reader's process, or -1 while none runs.
    pid_t pid() const { return pid_; }
    ReaderWatch& watch() { return watch_; }

    static ReaderEnding endingOf(int status);

private:
    void forget();

    int socket_ = -1;
    pid_t pid_ = -1;
    ReaderWatch watch_;
};

// How a reader the engine gives up on ends: by the watch's verdict on it (nothing while it
// works), or for keeping the one waiting for its answer longer than limitMs, however busy it
// was meanwhile.
std::optional<ReaderEnding> givenUpByTheWatch(ReaderWatch::Verdict verdict);
ReaderEnding givenUpUnanswered(int limitMs);

// The reader program of this installation: project1-reader in the running executable's folder
// (the bytes the system gives, unconverted); the installed package and the build folder put it
// there alike. Never looked for anywhere else.
QByteArray tableReaderProgram();
QByteArray tableReaderBeside(const QByteArray& executable);
// Lets a test run another reader program; an empty path returns to the real one.
void setTableReaderForTesting(const QByteArray& program);

// The environment the reader runs in: only what unixODBC, the driver and its text conversion
// read from this process's, with Big5 as the text code page of Jet 3 files unless
// MDB_JET3_CHARSET says otherwise.
std::vector<std::string> tableReaderEnvironment();

} // namespace db::detail
