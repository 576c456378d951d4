// The program's own reads of the ODBC configuration, through the real start: they create no
// file the user does not have, and a user's data source of the same name, which unixODBC puts
// before the system's, neither changes nor replaces the file beside the program.
#include "platform/db/TSession.h"
#include "support/form_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using testsupport::FormFixture;
using testsupport::FormOptions;
using testsupport::OdbcSandbox;

QString userFile(const OdbcSandbox& sandbox) { return sandbox.file(QStringLiteral("user-odbc.ini")); }

TEST(ConfigurationReads, CreateNoUserFile)
{
    FormFixture fixture;
    ASSERT_TRUE(fixture.boxes().boxes().empty()) << fixture.boxes().texts().join('|').toStdString();
    EXPECT_EQ(fixture.form().CB_city->count(), 22);
    EXPECT_TRUE(db::defaultSession().isAlias(QStringLiteral("6693ddfc")));
    EXPECT_FALSE(QFile::exists(userFile(fixture.sandbox())));
}

TEST(ConfigurationReads, AUsersDataSourceComesFirstButTheFileBesideTheProgramIsRead)
{
    QByteArray written;
    FormOptions options;
    options.prepare = [&](OdbcSandbox& sandbox) {
        const QString own =
            sandbox.copyFixture(QStringLiteral("edge-values.mdb"), QStringLiteral("mine/commondb1.mdb"));
        written = "[6693ddfc]\nDriver=Microsoft Access Driver (*.mdb)\nDatabase=" + own.toUtf8() + '\n';
        QFile file(userFile(sandbox));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(written) == written.size());
    };
    FormFixture fixture(options);
    ASSERT_TRUE(fixture.boxes().boxes().empty()) << fixture.boxes().texts().join('|').toStdString();
    EXPECT_EQ(fixture.form().CB_city->count(), 22)
        << "the cities of the file beside the program, not of the user's data source's";
    QFile file(userFile(fixture.sandbox()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), written);
}

} // namespace
