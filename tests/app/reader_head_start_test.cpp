// The table reader started before the window is built: the window's connection takes it when it
// fits, and no reader is left behind when it does not.
#include "app/application.h"
#include "data/reference_tables.h"
#include "platform/base/module_path.h"
#include "platform/db/TDatabase_impl.h"
#include "platform/db/odbc_configuration.h"
#include "platform/db/reader_head_start.h"
#include "support/form_fixture.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <sys/wait.h>

using testsupport::MessageBoxRecorder;

namespace {

constexpr int kSmallCities = 22;

pid_t windowsReader(TForm1& form)
{
    db::detail::ReaderClient* client = db::detail::DatabaseInternals::of(form.DB1).reader.get();
    return client ? client->readerProcess() : -1;
}

// Reaped: no longer a child of this process, not even a zombie.
bool reaped(pid_t pid)
{
    errno = 0;
    return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

bool endedUnreaped(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) && stat.readAll().split(' ').value(2) == "Z";
}

class ReaderHeadStartTest : public ::testing::Test {
protected:
    testsupport::OdbcSandbox sandbox;
    QString databaseFile =
        sandbox.copyFixture(QStringLiteral("small.mdb"), QString::fromLatin1(reference::kDatabaseFileName));
    MessageBoxRecorder recorder;

    ReaderHeadStartTest() { base::setModuleFileNameForTesting(sandbox.file(QStringLiteral("Project1")).toUtf8()); }
    ~ReaderHeadStartTest() override { base::setModuleFileNameForTesting({}); }

    void registerAsAnEarlierStartDid() const
    {
        sandbox.writeDataSource(QString::fromLatin1(reference::kDataSourceName), databaseFile);
    }

    // The data source as another program left it, naming the file with another driver.
    void registerWithDriver(const QByteArray& driver) const
    {
        QFile sources(sandbox.odbcIni());
        ASSERT_TRUE(sources.open(QIODevice::Append | QIODevice::Text));
        sources.write("[" + QByteArray(reference::kDataSourceName) + "]\nDriver=" + driver
                      + "\nDatabase=" + databaseFile.toUtf8() + "\n");
    }

    // Runs the program until its window shows the cities; the reader waiting while the window
    // was built, and the window's reader then.
    void runUntilTheCitiesShow(pid_t& startedAhead, pid_t& windows, const std::function<void()>& whileBuilding = {})
    {
        app::RunHooks hooks;
        hooks.whileBuilding = [&](TForm1&) {
            startedAhead = db::ReaderHeadStart::waitingReader();
            if (whileBuilding)
                whileBuilding();
        };
        int cities = -1;
        hooks.whenRunning = [&](TForm1& form) {
            windows = windowsReader(form);
            cities = form.CB_city->count();
            form.close();
        };
        int argc = 1;
        char name[] = "Project1";
        char* argv[] = {name, nullptr};
        EXPECT_EQ(app::run(argc, argv, hooks), 0);
        EXPECT_EQ(cities, kSmallCities);
        EXPECT_TRUE(recorder.boxes().empty()) << recorder.texts().join('|').toStdString();
        EXPECT_EQ(db::ReaderHeadStart::waitingReader(), -1);
    }
};

TEST_F(ReaderHeadStartTest, TheWindowTakesTheReaderStartedAhead)
{
    registerAsAnEarlierStartDid();
    pid_t startedAhead = -1, windows = -1;
    runUntilTheCitiesShow(startedAhead, windows);
    EXPECT_GT(startedAhead, 0);
    EXPECT_EQ(windows, startedAhead);
}

// A start on a file whose catalog and lookup tables the last start kept runs no table reader at
// all: none ahead of the window, none for it, and the lists are the file's.
TEST_F(ReaderHeadStartTest, NoReaderAtAllWhenTheLastStartKeptEveryLookupTable)
{
    registerAsAnEarlierStartDid();
    bool readerMade = true;
    const auto run = [&](pid_t& startedAhead, pid_t& windows, int& roads) {
        app::RunHooks hooks;
        hooks.whileBuilding = [&](TForm1&) { startedAhead = db::ReaderHeadStart::waitingReader(); };
        hooks.whenRunning = [&](TForm1& form) {
            windows = windowsReader(form);
            // Every lookup table in, so that the next start finds them kept.
            EXPECT_TRUE(QTest::qWaitFor([&] { return form.DB1.hasCopy(reference::kRoadTable); }, 60000));
            form.CB_city->setText(QStringLiteral("臺北市"));
            form.CB_cityChange(form.CB_city);
            form.CB_Block->setText(QStringLiteral("中正區"));
            form.CB_BlockChange(form.CB_Block);
            roads = form.CB_Address->count();
            readerMade = db::detail::DatabaseInternals::of(form.DB1).reader != nullptr;
            form.close();
        };
        int argc = 1;
        char name[] = "Project1";
        char* argv[] = {name, nullptr};
        EXPECT_EQ(app::run(argc, argv, hooks), 0);
        EXPECT_TRUE(recorder.boxes().empty()) << recorder.texts().join('|').toStdString();
    };
    pid_t startedAhead = -1, windows = -1;
    int roads = -1;
    run(startedAhead, windows, roads);
    EXPECT_GT(startedAhead, 0);
    EXPECT_EQ(roads, 105);
    run(startedAhead, windows, roads);
    EXPECT_EQ(startedAhead, -1);
    EXPECT_EQ(windows, -1);
    EXPECT_FALSE(readerMade);
    EXPECT_EQ(roads, 105);
}

// At the very first start the data source is registered only by the window: nothing is started
// ahead of it, and the window starts its own reader.
TEST_F(ReaderHeadStartTest, NoneAheadOfTheFirstRegistration)
{
    pid_t startedAhead = -1, windows = -1;
    runUntilTheCitiesShow(startedAhead, windows);
    EXPECT_EQ(startedAhead, -1);
    EXPECT_GT(windows, 0);
}

// The data source named another driver until the window registered it anew: the reader that
// driver connected is stopped, and the window's own reader connects with the driver registered.
TEST_F(ReaderHeadStartTest, AReaderForAnotherDriverIsReplaced)
{
    const QString library = db::driverLibrary(QString::fromLatin1(reference::kDriverDescription));
    ASSERT_FALSE(library.isEmpty());
    QFile drivers(sandbox.file(QStringLiteral("odbcinst.ini")));
    ASSERT_TRUE(drivers.open(QIODevice::Append | QIODevice::Text));
    drivers.write("\n[Earlier Access Driver]\nDriver=" + library.toUtf8() + "\n");
    drivers.close();
    ASSERT_NO_FATAL_FAILURE(registerWithDriver("Earlier Access Driver"));

    pid_t startedAhead = -1, windows = -1;
    runUntilTheCitiesShow(startedAhead, windows);
    ASSERT_GT(startedAhead, 0);
    EXPECT_NE(windows, startedAhead);
    EXPECT_TRUE(reaped(startedAhead));
}

// The checks ahead refuse a driver that is not installed; what they read of odbc.ini then does
// not answer the connection's checks after the window registered the data source anew.
TEST_F(ReaderHeadStartTest, NoneAheadOfADriverNotInstalled)
{
    ASSERT_NO_FATAL_FAILURE(registerWithDriver("Uninstalled Driver"));

    pid_t startedAhead = -1, windows = -1;
    runUntilTheCitiesShow(startedAhead, windows);
    EXPECT_EQ(startedAhead, -1);
    EXPECT_GT(windows, 0);
}

// A reader that ended before the window's connection is reaped, and the window starts another.
TEST_F(ReaderHeadStartTest, AReaderThatEndedIsReplaced)
{
    registerAsAnEarlierStartDid();
    pid_t startedAhead = -1, windows = -1;
    runUntilTheCitiesShow(startedAhead, windows, [&] {
        ASSERT_GT(startedAhead, 0);
        ::kill(startedAhead, SIGKILL);
        EXPECT_TRUE(QTest::qWaitFor([&] { return endedUnreaped(startedAhead); }, 5000));
    });
    EXPECT_NE(windows, startedAhead);
    EXPECT_TRUE(reaped(startedAhead));
}

TEST_F(ReaderHeadStartTest, AFailureWhileBuildingLeavesNoReaderBehind)
{
    registerAsAnEarlierStartDid();
    pid_t startedAhead = -1;
    app::RunHooks hooks;
    hooks.whileBuilding = [&](TForm1&) {
        startedAhead = db::ReaderHeadStart::waitingReader();
        throw std::length_error("layout could not be read");
    };
    int argc = 1;
    char name[] = "Project1";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(app::run(argc, argv, hooks), 1);
    ASSERT_GT(startedAhead, 0);
    EXPECT_TRUE(reaped(startedAhead));
    EXPECT_EQ(db::ReaderHeadStart::waitingReader(), -1);
}

} // namespace
