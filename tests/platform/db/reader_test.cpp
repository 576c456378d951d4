// The table reader under what happens to processes and disks: stopped, killed from outside,
// short of memory, on a slow disk. None of these is the file's fault, and none outlasts the
// lookup it interrupted; a driver that spins on a damaged catalog still is caught.
#include "platform/db/TDatabase.h"
#include "platform/db/TDatabase_impl.h"
#include "platform/db/TQuery.h"
#include "platform/db/database_error.h"
#include "platform/db/reader/connection.h"
#include "platform/db/reader/stored_row_count.h"
#include "platform/db/reader_client.h"
#include "platform/db/reader_process.h"
#include "platform/db/reader_watch.h"
#include "platform/db/slow_disk.h"
#include "support/fixtures.h"
#include "support/message_log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <iostream>
#include <random>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

// Failures show text, not bytes.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using db::EDatabaseError;
using db::TDatabase;
using db::TQuery;
using namespace std::chrono_literals;

const QString kDataSource = QStringLiteral("6693ddfc");

// The rows of each table of the sample, as its CSV export holds them.
constexpr long kSampleCities = 22;
constexpr long kSampleDistricts = 371;
constexpr long kSampleRoads = 43520;

QByteArray procFile(pid_t pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

char processState(pid_t pid)
{
    const QByteArray stat = procFile(pid, "stat");
    const qsizetype end = stat.lastIndexOf(')');
    return end >= 0 && end + 2 < stat.size() ? stat.at(end + 2) : 'X';
}

// Ended and ready to be reaped: its first thread shows as a zombie before the others are gone.
bool ended(pid_t pid)
{
    const char state = processState(pid);
    return state == 'X'
        || (state == 'Z'
            && QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() <= 1);
}

// The table reader this process started and that still runs, or -1.
pid_t runningReader()
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        const QByteArray stat = procFile(pid, "stat");
        const qsizetype end = stat.lastIndexOf(')');
        if (end < 0 || !stat.contains("(project1-reader)"))
            continue;
        const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == ::getpid() && fields[0] != "Z")
            return pid;
    }
    return -1;
}

// Sends a signal to the table reader from another thread once it has run for a while, then
// waits until the reader has ended (for SIGKILL) or stops (for SIGSTOP).
class SignalFromOutside {
public:
    SignalFromOutside(std::chrono::milliseconds after, int signal, std::chrono::milliseconds resumeAfter = 0ms)
        : thread_([=, this] { run(after, signal, resumeAfter); })
    {
    }
    ~SignalFromOutside() { join(); }
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    bool done() const { return done_; }
    pid_t target() const { return target_; }

private:
    void run(std::chrono::milliseconds after, int signal, std::chrono::milliseconds resumeAfter)
    {
        const auto giveUp = std::chrono::steady_clock::now() + 30s;
        pid_t pid = -1;
        while ((pid = runningReader()) < 0 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(1ms);
        if (pid > 0) {
            std::this_thread::sleep_for(after); // the random point
            target_ = pid;
            if (::kill(pid, signal) == 0) {
                const auto reached = [&] {
                    return signal == SIGSTOP ? processState(pid) == 'T' || processState(pid) == 'X' : ended(pid);
                };
                while (!reached() && std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::sleep_for(1ms);
            }
            if (signal == SIGSTOP) {
                std::this_thread::sleep_for(resumeAfter); // the pause under test
                ::kill(pid, SIGCONT);
            }
        }
        done_ = true;
    }

    std::atomic<bool> done_{false};
    std::atomic<pid_t> target_{-1};
    std::thread thread_;
};

// Longer than the driver's time limit: a stop that long would have been taken for a hang.
constexpr auto kLongStop = std::chrono::milliseconds(db::detail::kDriverTimeLimitMs + 1500);

class Reader : public ::testing::Test {
protected:
    Reader()
    {
        database.setAliasName(kDataSource);
        // Every connection of these tests meets a reader, the second one of a test too: where no
        // cache folder can be used, no copy is kept.
        qputenv("XDG_CACHE_HOME", "/dev/null");
    }

    QString useFixture(const char* fixture, const QString& path = {})
    {
        const QString target = path.isEmpty() ? sandbox.file(QStringLiteral("commondb1.mdb")) : path;
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(testsupport::fixture(QString::fromUtf8(fixture)), target));
        QFile(target).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        sandbox.writeDataSource(kDataSource, target);
        return target;
    }

    QString connectFailure()
    {
        try {
            database.setConnected(true);
        } catch (const EDatabaseError& error) {
            return error.message();
        }
        return {};
    }

    // A lookup of every row of the table: its row count, or its failure.
    long rows(const QString& table, QString* failure = nullptr)
    {
        TQuery query(QStringLiteral("Qy"), QStringLiteral("DB1"));
        query.setSql(QStringLiteral("select * from ") + table);
        try {
            query.open();
        } catch (const EDatabaseError& error) {
            if (failure)
                *failure = error.message();
            else
                ADD_FAILURE() << error.message().toStdString();
            return -1;
        }
        long count = 0;
        for (; !query.eof(); query.next())
            ++count;
        return count;
    }

    void expectTheSample()
    {
        EXPECT_EQ(rows(QStringLiteral("city")), kSampleCities);
        EXPECT_EQ(rows(QStringLiteral("block")), kSampleDistricts);
        EXPECT_EQ(rows(QStringLiteral("address")), kSampleRoads);
    }

    db::detail::ReaderClient* client() { return db::detail::DatabaseInternals::of(database).reader.get(); }
    pid_t reader() { return client() ? client()->readerProcess() : -1; }

    testsupport::OdbcSandbox sandbox;
    TDatabase database{QStringLiteral("DB1")};
};

void expectNotTheFilesFault(const QString& failure)
{
    EXPECT_FALSE(failure.contains(QStringLiteral("damaged"))) << failure.toStdString();
}

// Delays spread over the time a phase takes, the same in every run.
std::vector<std::chrono::milliseconds> randomPoints(int count, int upToMs, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> spread(0, upToMs);
    std::vector<std::chrono::milliseconds> points{0ms};
    while (int(points.size()) < count)
        points.push_back(std::chrono::milliseconds(spread(random)));
    return points;
}

// A stopped reader (a suspended or swapped-out process) is waited for, whatever it was at.
enum class StopDuring { Start, Lookup, CopyAhead };

void PrintTo(StopDuring during, std::ostream* os)
{
    *os << (during == StopDuring::Start ? "the start" : during == StopDuring::Lookup ? "a lookup" : "the copy ahead");
}

class StoppedReader : public Reader, public ::testing::WithParamInterface<StopDuring> {};

TEST_P(StoppedReader, IsWaitedForAndNeitherReplacedNorBlamed)
{
    useFixture("commondb1.mdb");
    std::unique_ptr<SignalFromOutside> stop;
    if (GetParam() == StopDuring::Start) {
        stop = std::make_unique<SignalFromOutside>(0ms, SIGSTOP, kLongStop);
        ASSERT_EQ(connectFailure(), QString());
    } else {
        ASSERT_EQ(connectFailure(), QString());
        stop = std::make_unique<SignalFromOutside>(0ms, SIGSTOP, kLongStop);
        ASSERT_TRUE(QTest::qWaitFor([&] { return processState(reader()) == 'T'; }, 10000));
    }
    if (GetParam() == StopDuring::CopyAhead) {
        database.copyAhead({QStringLiteral("city"), QStringLiteral("block"), QStringLiteral("address")});
        EXPECT_TRUE(QTest::qWaitFor([&] { return stop->done() && !client()->copyingAhead(); }, 60000));
        EXPECT_TRUE(database.hasCopy(QStringLiteral("address")));
    }
    expectTheSample();
    stop->join();
    EXPECT_EQ(reader(), stop->target()) << "the same reader served it all";
}

std::string stopName(const ::testing::TestParamInfo<StopDuring>& info)
{
    static const char* const names[] = {"DuringTheStart", "DuringALookup", "DuringTheCopyAhead"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Reader, StoppedReader,
                         ::testing::Values(StopDuring::Start, StopDuring::Lookup, StopDuring::CopyAhead), stopName);

// Killed during the start, the reader costs the connection at most, with a message that says
// what happened; the next lookup connects again with a new reader.
TEST_F(Reader, KilledDuringTheStartCostsThatStartOnly)
{
    useFixture("small.mdb");
    for (const auto after : randomPoints(8, 150, 19)) {
        SignalFromOutside kill(after, SIGKILL);
        const QString failure = connectFailure();
        kill.join();
        if (!failure.isEmpty()) {
            EXPECT_TRUE(failure.contains(QStringLiteral("the table reader was ended from outside (signal 9)")))
                << failure.toStdString();
            expectNotTheFilesFault(failure);
        }
        EXPECT_EQ(rows(QStringLiteral("city")), kSampleCities) << "killed after " << after.count() << " ms";
        database.setConnected(false);
    }
}

// Killed while it copies ahead, with nobody waiting, the reader costs no lookup at all.
TEST_F(Reader, KilledDuringTheCopyAheadCostsNoLookup)
{
    useFixture("commondb1.mdb");
    for (const auto after : randomPoints(6, 1500, 24)) {
        ASSERT_EQ(connectFailure(), QString());
        database.copyAhead({QStringLiteral("city"), QStringLiteral("block"), QStringLiteral("address")});
        SignalFromOutside kill(after, SIGKILL);
        EXPECT_TRUE(QTest::qWaitFor([&] { return kill.done() && !client()->copyingAhead(); }, 60000));
        kill.join();
        expectTheSample();
        database.setConnected(false);
    }
}

// Once every table the connection was told of is in, asked ahead or by a lookup, and nothing
// waits, the reader ends without a word; a statement that names a table not copied yet starts a
// new one, as at the first use of any table.
TEST_F(Reader, EndsOnceEveryTableItWasToldOfIsInAndStartsAgainForAnother)
{
    useFixture("small.mdb");
    QLoggingCategory::setFilterRules(QStringLiteral("project1.db.debug=true"));
    testsupport::MessageLog log;
    database.orderCopy(QStringLiteral("city"), QStringLiteral("citynm"));
    database.orderCopy(QStringLiteral("block"), QStringLiteral("areanm"));
    ASSERT_EQ(connectFailure(), QString());
    const pid_t first = reader();
    ASSERT_GT(first, 0);
    database.copyAhead({QStringLiteral("city")});
    EXPECT_EQ(rows(QStringLiteral("city")), kSampleCities);
    EXPECT_EQ(reader(), first) << "the districts are still to come";
    database.copyAhead({QStringLiteral("block")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return database.hasCopy(QStringLiteral("block")); }, 60000));
    EXPECT_EQ(reader(), -1);
    EXPECT_EQ(runningReader(), -1);
    errno = 0;
    EXPECT_TRUE(::waitpid(first, nullptr, WNOHANG) == -1 && errno == ECHILD) << "reaped";
    EXPECT_TRUE(database.isConnected());
    EXPECT_EQ(rows(QStringLiteral("block")), kSampleDistricts);

    // A new reader copies it, and ends again: it has nothing left to do either.
    EXPECT_EQ(rows(QStringLiteral("address")), 1648);
    EXPECT_EQ(runningReader(), -1);
    const QStringList lines = log.texts("project1.db", QtDebugMsg);
    QLoggingCategory::setFilterRules(QString());
    const auto count = [&](const QString& what) {
        return std::count_if(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(what); });
    };
    EXPECT_EQ(count(QStringLiteral(" started for ")), 2) << lines.join('\n').toStdString();
    EXPECT_EQ(count(QStringLiteral(" ends: it has nothing left to do")), 2) << lines.join('\n').toStdString();
    EXPECT_EQ(log.count("project1", QtWarningMsg), 0)
        << log.texts("project1.db", QtWarningMsg).join('\n').toStdString();
}

// Killed while a lookup waits on it, the reader fails that lookup, in its own words, and is
// given up with a warning that says so; the next lookup has a new reader.
TEST_F(Reader, KilledDuringALookupFailsThatLookupOnly)
{
    useFixture("commondb1.mdb");
    testsupport::MessageLog log;
    ASSERT_EQ(connectFailure(), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return processState(reader()) == 'S'; }, 10000));
    const pid_t first = reader();
    ASSERT_EQ(::kill(first, SIGSTOP), 0); // it waits for the kill with the request in hand
    SignalFromOutside kill(200ms, SIGKILL);
    QString failure;
    EXPECT_EQ(rows(QStringLiteral("address"), &failure), -1);
    EXPECT_EQ(failure.toStdString(),
              QStringLiteral("Qy: Cannot read table 'address' of data source '6693ddfc' (%1): the table reader was "
                             "ended from outside (signal 9)")
                  .arg(sandbox.file(QStringLiteral("commondb1.mdb")))
                  .toStdString());
    kill.join();
    EXPECT_EQ(log.texts("project1.db", QtWarningMsg),
              QStringList{QStringLiteral(
                              "the table reader of %1 is given up: the table reader was ended from outside (signal 9)")
                              .arg(sandbox.file(QStringLiteral("commondb1.mdb")))});
    EXPECT_EQ(rows(QStringLiteral("address")), kSampleRoads);
    EXPECT_NE(reader(), first);
}

// The reader's messages reach this program's stderr, under the reader's category, as the rules
// of this program's environment let them through.
TEST_F(Reader, ItsMessagesGoToThisProgramsStderr)
{
    useFixture("small.mdb");
    QTemporaryDir folder;
    const QByteArray caught = QFile::encodeName(folder.filePath(QStringLiteral("stderr")));
    const int ownStderr = ::dup(STDERR_FILENO);
    const int file = ::open(caught.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::dup2(file, STDERR_FILENO), STDERR_FILENO);
    ::close(file);
    const QByteArray rules = qgetenv("QT_LOGGING_RULES");
    qputenv("QT_LOGGING_RULES", "project1.reader.debug=true");
    const QString failure = connectFailure();
    const long cities = rows(QStringLiteral("city"));
    database.setConnected(false);
    ::dup2(ownStderr, STDERR_FILENO);
    ::close(ownStderr);
    if (rules.isNull())
        qunsetenv("QT_LOGGING_RULES");
    else
        qputenv("QT_LOGGING_RULES", rules);
    ASSERT_EQ(failure, QString());
    EXPECT_EQ(cities, kSampleCities);
    QFile written(QFile::decodeName(caught));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = written.readAll().split('\n');
    const auto logged = [&lines](const QByteArray& start) {
        return std::any_of(lines.begin(), lines.end(),
                           [&start](const QByteArray& line) { return line.startsWith(start); });
    };
    EXPECT_TRUE(logged("project1.reader: connected to 6693ddfc (file "
                       + QFile::encodeName(sandbox.file(QStringLiteral("commondb1.mdb")))))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(logged("project1.reader: city copied: ")) << lines.join('\n').toStdString();
}

// A reader whose memory runs out says so; the next lookup, with more memory, reads the table.
TEST_F(Reader, MemoryThatRunsOutIsNotDamage)
{
#ifdef PROJECT1_SANITIZED
    GTEST_SKIP() << "the sanitizer reserves more address space than any limit this test sets";
#endif
    useFixture("commondb1.mdb");
    ASSERT_EQ(connectFailure(), QString());
    // What the reader holds once it has read the catalog, and a little more: the road table's copy does not fit.
    const QByteArray status = procFile(reader(), "status");
    const qsizetype at = status.indexOf("VmSize:");
    ASSERT_GE(at, 0);
    const long heldKb = status.mid(at + 7, status.indexOf('\n', at) - at - 7).trimmed().split(' ').value(0).toLong();
    ASSERT_GT(heldKb, 0);
    database.setConnected(false);

    const QByteArray real = db::detail::tableReaderProgram();
    const QString wrapper = sandbox.file(QStringLiteral("limited-reader"));
    const auto writeWrapper = [&](const QByteArray& limit) {
        QSaveFile file(wrapper);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + limit + "exec '" + real + "' \"$@\"\n");
        ASSERT_TRUE(file.commit());
        QFile(wrapper).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    };
    writeWrapper("ulimit -v " + QByteArray::number(qlonglong(heldKb + 1024)) + "\n");
    db::detail::setTableReaderForTesting(QFile::encodeName(wrapper));
    QString failure;
    EXPECT_EQ(rows(QStringLiteral("address"), &failure), -1);
    EXPECT_TRUE(failure.contains(QStringLiteral("memory ran out"))) << failure.toStdString();
    expectNotTheFilesFault(failure);

    writeWrapper({});
    EXPECT_EQ(rows(QStringLiteral("address")), kSampleRoads);
    db::detail::setTableReaderForTesting({});
}

// A file that hung the driver and is then replaced, or rewritten where it lies, is read anew.
class ChangedFile : public Reader, public ::testing::WithParamInterface<bool> {};

TEST_P(ChangedFile, GetsANewReading)
{
#ifdef PROJECT1_SANITIZED
    GTEST_SKIP() << "the sanitizer's filled heap keeps the driver out of its loop";
#endif
    const bool inPlace = GetParam();
    const QString path = useFixture("small.mdb");
    QByteArray bytes;
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        bytes = file.readAll();
    }
    QByteArray hanging = bytes;
    hanging[0x17f37] = 0x1b; // sends the driver's catalog read into an endless loop
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(hanging);
    }
    const QString failure = connectFailure();
    EXPECT_TRUE(failure.contains(QStringLiteral("is damaged: the driver did not finish reading its catalog")))
        << failure.toStdString();
    EXPECT_EQ(connectFailure(), failure) << "the verdict holds while the file is unchanged";

    if (inPlace) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)); // the same inode, the same size
        file.write(bytes);
    } else {
        QSaveFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        ASSERT_TRUE(file.commit());
    }
    EXPECT_EQ(rows(QStringLiteral("city")), kSampleCities);
}

INSTANTIATE_TEST_SUITE_P(Reader, ChangedFile, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "RewrittenInPlace" : "Replaced");
                         });

// What a link holds, as it holds it: a pipe's or a socket's name is no path.
QByteArray linkText(const QString& link)
{
    char text[PATH_MAX];
    const ssize_t length = ::readlink(QFile::encodeName(link).constData(), text, sizeof text);
    return length < 0 ? QByteArray() : QByteArray(text, length);
}

// The reader gets its socket, the file and this program's stderr for its messages, and of the
// environment what the ODBC stack and Qt's messages read.
TEST_F(Reader, HoldsOnlyItsSocketTheFileAndTheOdbcEnvironment)
{
    const QString path = useFixture("small.mdb");
    const char* session[] = {"DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"};
    for (const char* name : session)
        qputenv(name, "from-the-session");
    const QByteArray rules = qgetenv("QT_LOGGING_RULES");
    qputenv("QT_LOGGING_RULES", "project1.reader.debug=false");
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0); // inherited by anything started from here, as a launcher's would be
    ASSERT_EQ(::dup2(pipe[0], 251), 251);
    ASSERT_EQ(connectFailure(), QString());
    const pid_t pid = reader();
    ::close(251);
    ::close(pipe[0]);
    ::close(pipe[1]);
    for (const char* name : session)
        qunsetenv(name);
    if (rules.isNull())
        qunsetenv("QT_LOGGING_RULES");
    else
        qputenv("QT_LOGGING_RULES", rules);

    const QList<QByteArray> environment = procFile(pid, "environ").split('\0');
    for (const char* name : session)
        for (const QByteArray& entry : environment)
            EXPECT_FALSE(entry.startsWith(QByteArray(name) + '=')) << entry.constData();
    EXPECT_TRUE(environment.contains("ODBCSYSINI=" + QFile::encodeName(sandbox.path())));
    EXPECT_TRUE(environment.contains("QT_LOGGING_RULES=project1.reader.debug=false"));

    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : descriptors.entryList(QDir::Files | QDir::System)) {
        const QString target = QFile::symLinkTarget(descriptors.filePath(fd));
        if (fd.toInt() <= 2)
            EXPECT_EQ(target, QStringLiteral("/dev/null"));
        else if (fd.toInt() == 3)
            EXPECT_TRUE(target.contains(QStringLiteral("socket:"))) << target.toStdString();
        else if (fd.toInt() == 4)
            EXPECT_EQ(linkText(descriptors.filePath(fd)), linkText(QStringLiteral("/proc/self/fd/2")));
        else
            EXPECT_EQ(target, path) << "descriptor " << fd.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(descriptors.filePath(QStringLiteral("251"))));
}

// The program's folder on a disk that reads 256 kB a second: loading the reader and reading the
// whole sample take longer than the driver's time limit, yet every step of it is progress or a
// wait for the disk. The lists come, and nothing is called damaged.
TEST_F(Reader, ASlowDiskIsWaitedFor)
{
    QTemporaryDir work;
    testsupport::SlowDisk disk(work.path());
    if (!disk.skipReason().isEmpty())
        GTEST_SKIP() << disk.skipReason().toStdString();
    sandbox.writeDataSource(kDataSource, disk.folder() + QStringLiteral("/commondb1.mdb"));
    const auto disconnect = [](TDatabase* connected) { connected->setConnected(false); }; // before the disk goes
    const std::unique_ptr<TDatabase, decltype(disconnect)> connection(&database, disconnect);
    // The program's folder is on that disk, the reader with it: it takes seconds to load.
    db::detail::setTableReaderForTesting(QFile::encodeName(disk.folder() + QStringLiteral("/project1-reader")));
    ASSERT_EQ(connectFailure(), QString());
    expectTheSample();
    db::detail::setTableReaderForTesting({});
}

// A CPU quota of its own for the table reader (a cgroup: cpu.max, or cfs_quota_us under
// cgroup v1): 5 ms of processor time a second, as a machine loaded without end gives it.
class StarvedReaderProgram {
public:
    StarvedReaderProgram(const QString& folder, const QByteArray& real)
    {
        const QString v2 = QStringLiteral("/sys/fs/cgroup/project1-starved-%1").arg(::getpid());
        const QString v1 = QStringLiteral("/sys/fs/cgroup/cpu/project1-starved-%1").arg(::getpid());
        // A folder made where no cgroup file system is mounted is no group: the kernel's files tell.
        const auto made = [](const QString& group, const char* control) {
            if (QDir().mkdir(group) && QFile::exists(group + QLatin1String(control)))
                return true;
            QDir().rmdir(group);
            return false;
        };
        if (made(v2, "/cpu.max") && write(v2 + QStringLiteral("/cpu.max"), "5000 1000000"))
            group_ = v2;
        else if (made(v1, "/cpu.cfs_quota_us") && write(v1 + QStringLiteral("/cpu.cfs_period_us"), "1000000")
                 && write(v1 + QStringLiteral("/cpu.cfs_quota_us"), "5000"))
            group_ = v1;
        QDir().rmdir(group_.isEmpty() ? v1 : QString());
        if (group_.isEmpty())
            return;
        program_ = folder + QStringLiteral("/starved-reader");
        QSaveFile file(program_);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\necho $$ > '" + QFile::encodeName(group_) + "/cgroup.procs' || exit 3\nexec '" + real
                   + "' \"$@\"\n");
        file.commit();
        QFile(program_).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    ~StarvedReaderProgram()
    {
        if (!group_.isEmpty())
            QDir().rmdir(group_); // once its readers are gone
    }
    QString program() const { return program_; }
    QString group() const { return group_; }

private:
    static bool write(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush();
    }
    QString group_;
    QString program_;
};

// A reader that waits for a processor is slow, not stuck: starts whose reader gets 5 ms of
// processor time a second take many times the driver's time limit, and none is called damaged.
TEST_F(Reader, AStarvedReaderIsWaitedForAndNeverBlamed)
{
#ifdef PROJECT1_SANITIZED
    GTEST_SKIP() << "the sanitized reader needs many times the processor time: twenty starts at 5 ms a second outlast "
                    "the test's time";
#endif
    useFixture("small.mdb");
    StarvedReaderProgram starved(sandbox.path(), db::detail::tableReaderProgram());
    if (starved.group().isEmpty())
        GTEST_SKIP() << "no cgroup with a CPU quota can be made here";
    db::detail::setTableReaderForTesting(QFile::encodeName(starved.program()));
    constexpr int kStarts = 20;
    int falseVerdicts = 0;
    for (int start = 0; start < kStarts; ++start) {
        QString failure = connectFailure();
        if (failure.isEmpty())
            rows(QStringLiteral("city"), &failure);
        falseVerdicts += failure.isEmpty() ? 0 : 1;
        EXPECT_EQ(failure, QString()) << "start " << start;
        database.setConnected(false);
        // How far it got: the test's bound is on progress (its watchdog), the starts are slow.
        std::cout << "start " << start + 1 << " of " << kStarts << " done" << std::endl;
    }
    db::detail::setTableReaderForTesting({});
    EXPECT_EQ(falseVerdicts, 0) << "of " << kStarts << " starts";
    // And the quota held the readers back.
    QFile usage(starved.group() + QStringLiteral("/cpu.stat"));
    ASSERT_TRUE(usage.open(QIODevice::ReadOnly));
    EXPECT_TRUE(usage.readAll().contains("nr_throttled")) << "the reader's processor time was throttled";
}

// No wait is ended by the clock: a reader let run 10 ms in every 500 (stopped and continued
// from outside, as a CPU quota holds it back) takes many times the wait's bound to connect and
// copy the sample's roads, reporting its work as it goes, and is waited for, not given up.
TEST_F(Reader, AThrottledReaderOutlastsTheAnswerBoundAndIsNotGivenUp)
{
    useFixture("commondb1.mdb");
    const QString throttled = sandbox.file(QStringLiteral("throttled-reader"));
    {
        QSaveFile file(throttled);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nreader=$$\n"
                   "( while kill -STOP $reader 2>/dev/null; do sleep 0.49; kill -CONT $reader 2>/dev/null; sleep 0.01; "
                   "done ) &\n"
                   "exec '"
                   + db::detail::tableReaderProgram() + "' \"$@\"\n");
        ASSERT_TRUE(file.commit());
        QFile(throttled).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    db::detail::setTableReaderForTesting(QFile::encodeName(throttled));
    constexpr int kBoundMs = 1000;
    db::detail::setAnswerLimitForTesting(kBoundMs);
    QElapsedTimer took;
    took.start();
    QString failure = connectFailure();
    long roads = 0;
    if (failure.isEmpty())
        roads = rows(QStringLiteral("address"), &failure);
    const qint64 tookMs = took.elapsed();
    database.setConnected(false);
    db::detail::setAnswerLimitForTesting(0);
    db::detail::setTableReaderForTesting({});
    EXPECT_EQ(failure, QString());
    EXPECT_GT(roads, 0);
    EXPECT_GT(tookMs, 2 * kBoundMs) << "the reader was held back past the bound";
}

// A reader that keeps reading and never answers is not waited for without end: the wait has
// a bound of its own, and the message says it; the file is not called damaged.
TEST_F(Reader, AReaderThatReadsWithoutEndIsGivenUpAtTheWaitsBound)
{
    useFixture("small.mdb");
    const QString standIn = sandbox.file(QStringLiteral("reading-reader"));
    {
        QSaveFile file(standIn);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexec dd if=/dev/zero of=/dev/null bs=4096\n");
        ASSERT_TRUE(file.commit());
        QFile(standIn).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    db::detail::setTableReaderForTesting(QFile::encodeName(standIn));
    db::detail::setAnswerLimitForTesting(3000);
    const QString failure = connectFailure();
    db::detail::setAnswerLimitForTesting(0);
    db::detail::setTableReaderForTesting({});
    EXPECT_TRUE(failure.contains(QStringLiteral(
        "the table reader did not answer within 3 seconds of its processor time, though it kept working")))
        << failure.toStdString();
    expectNotTheFilesFault(failure);
    EXPECT_EQ(rows(QStringLiteral("city")), kSampleCities) << "the next lookup has a real reader";
}

// The row count that tells a whole table from a part of one: a count the driver cannot give
// fails the copy instead of switching the check off.
TEST_F(Reader, ACountThatFailsIsAFailure)
{
    const QString path = useFixture("small.mdb");
    db::reader::Connection connection;
    QString reason;
    ASSERT_TRUE(connection.open(kDataSource, QFile::encodeName(path), "Microsoft Access Driver (*.mdb)", reason))
        << reason.toStdString();
    EXPECT_EQ(db::reader::storedRowCount(connection.get(), QStringLiteral("city")), kSampleCities);
    try {
        const long rows = db::reader::storedRowCount(connection.get(), QStringLiteral("no such table"));
        ADD_FAILURE() << "counted " << rows;
    } catch (const EDatabaseError& error) {
        EXPECT_TRUE(
            error.message().startsWith(QStringLiteral("the table cannot be checked: the driver cannot count its rows")))
            << error.message().toStdString();
    }
}

TEST(TableReader, IsFoundBesideTheExecutableOnly)
{
    struct Case {
        const char* executable;
        const char* reader;
    };
    const Case cases[] = {{"/usr/lib/project1/Project1", "/usr/lib/project1/project1-reader"},
                          {"/opt/project1/bin/Project1", "/opt/project1/bin/project1-reader"},
                          {"/home/clerk/\xbb\x4f\xa5\x5f/Project1",
                           "/home/clerk/\xbb\x4f\xa5\x5f/project1-reader"}, // a Big5 folder, as bytes
                          {"/Project1", "/project1-reader"}};
    for (const Case& c : cases)
        EXPECT_EQ(db::detail::tableReaderBeside(c.executable), QByteArray(c.reader)) << c.executable;

    QFile program(QStringLiteral(PROJECT1_EXECUTABLE));
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    const QByteArray bytes = program.readAll();
    EXPECT_FALSE(bytes.contains(PROJECT1_BINARY_DIR "/project1-reader"))
        << "no reader path of the build in the program";
    EXPECT_FALSE(bytes.contains("libexec/taiwan-address-entry"));
}

TEST_F(Reader, AMissingReaderIsReported)
{
    useFixture("small.mdb");
    const QByteArray missing = QFile::encodeName(sandbox.file(QStringLiteral("nowhere/project1-reader")));
    db::detail::setTableReaderForTesting(missing);
    const QString failure = connectFailure();
    db::detail::setTableReaderForTesting({});
    EXPECT_EQ(
        failure,
        QStringLiteral("Cannot open data source '6693ddfc': the engine's table reader %1 is missing or cannot be run: "
                       "No such file or directory")
            .arg(QFile::decodeName(missing)));
}

} // namespace
