// The registration's messages as the start connects: a refusal is a warning that names the file
// and says why; a registration that went through says nothing unless its debugging is asked for.
#include "data/connection.h"
#include "platform/db/TDatabase.h"
#include "support/fixtures.h"
#include "support/message_log.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// A program's folder with its own database file, as the program stands installed.
QByteArray programFolder(const testsupport::OdbcSandbox& sandbox)
{
    const QString folder = sandbox.file(QStringLiteral("program"));
    EXPECT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(
        QFile::copy(testsupport::fixture(QStringLiteral("small.mdb")), folder + QStringLiteral("/commondb1.mdb")));
    return QFile::encodeName(folder);
}

// The start's registration and connection, as the window's creation makes them.
reference::Registration start(const QByteArray& folder)
{
    db::TDatabase database(QStringLiteral("DB1"));
    const reference::Registration registration = reference::registerDataSource(folder);
    reference::connectDatabase(database, folder, registration);
    EXPECT_TRUE(database.isConnected()) << "the file beside the program is read";
    database.setConnected(false);
    return registration;
}

TEST(RegistrationLog, ARefusalIsAWarningWithTheInstallersReason)
{
    testsupport::OdbcSandbox sandbox(true, QStringLiteral(PROJECT1_REFUSING_SETUP_LIBRARY));
    // An earlier start registered the data source for a file elsewhere.
    sandbox.writeDataSource(QStringLiteral("6693ddfc"),
                            sandbox.copyFixture(QStringLiteral("small.mdb"), QStringLiteral("elsewhere.mdb")));
    const QByteArray folder = programFolder(sandbox);
    testsupport::MessageLog log;
    const reference::Registration registration = start(folder);
    ASSERT_FALSE(registration.failure.isEmpty());
    const QStringList warnings = log.texts("project1.registration", QtWarningMsg);
    ASSERT_EQ(warnings.size(), 1) << warnings.join('|').toStdString();
    EXPECT_EQ(warnings[0],
              QStringLiteral("data source 6693ddfc not registered for %1/commondb1.mdb: %2")
                  .arg(QFile::decodeName(folder), registration.failure));
}

TEST(RegistrationLog, ARegistrationThatGoesThroughIsQuiet)
{
    testsupport::OdbcSandbox sandbox;
    const QByteArray folder = programFolder(sandbox);
    testsupport::MessageLog log;
    ASSERT_EQ(start(folder).failure, QString());
    EXPECT_EQ(log.count("project1.", QtWarningMsg), 0);
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES")) {
        EXPECT_EQ(log.count("project1.", QtDebugMsg), 0) << "debugging is off unless asked for";
    }
}

} // namespace
