// The Access driver's setup library, driven the way the program drives it: through unixODBC's
// SQLConfigDataSource, which finds the library in odbcinst.ini and calls its ConfigDSN.
#include "support/fixtures.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <sql.h>
#include <odbcinst.h>

#include <gtest/gtest.h>

namespace {

using testsupport::OdbcSandbox;

const char* const kDriver = "Microsoft Access Driver (*.mdb)";
const char* const kDataSource = "6693ddfc";

// The attribute list as the program builds it: NUL-separated, ending with two NULs.
QByteArray attributeList(const QList<QByteArray>& entries)
{
    QByteArray list;
    for (const QByteArray& entry : entries)
        list += entry + '\0';
    return list + '\0';
}

QByteArray programList(const QString& databasePath)
{
    return attributeList({"DSN=6693ddfc", "Driver=ODBCJT32.DLL", "DBQ=" + databasePath.toUtf8(), "Description=",
                          "FIL=MS Access", "UID="});
}

bool configure(WORD request, const QByteArray& list)
{
    return SQLConfigDataSource(nullptr, request, kDriver, list.constData());
}

// A key of the system data source as unixODBC reads it; "(absent)" when there is no such key.
QString systemValue(const char* key)
{
    char value[1024] = {};
    SQLSetConfigMode(ODBC_SYSTEM_DSN);
    SQLGetPrivateProfileString(kDataSource, key, "(absent)", value, int(sizeof value), "odbc.ini");
    SQLSetConfigMode(ODBC_BOTH_DSN);
    return QString::fromUtf8(value);
}

QByteArray fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int sections(const OdbcSandbox& sandbox) { return int(fileText(sandbox.odbcIni()).count("[6693ddfc]")); }

DWORD installerError()
{
    DWORD code = 0;
    char message[512] = {};
    WORD length = 0;
    return SQL_SUCCEEDED(SQLInstallerError(1, &code, message, sizeof message, &length)) ? code : 0;
}

// How many rows isql, a program of its own, reads through the data source.
int isqlRows(const char* statement)
{
    QProcess isql;
    isql.start(QStringLiteral("isql"), {QStringLiteral("-v"), QString::fromLatin1(kDataSource), QStringLiteral("-b")});
    isql.write(QByteArray(statement) + '\n');
    isql.closeWriteChannel();
    if (!isql.waitForFinished(30000))
        return -1;
    const QRegularExpressionMatch fetched =
        QRegularExpression(QStringLiteral("(\\d+) rows fetched")).match(QString::fromUtf8(isql.readAllStandardOutput()));
    return fetched.hasMatch() ? fetched.captured(1).toInt() : -1;
}

TEST(SetupLibrary, AddsTheSystemDataSourceWithTheDriversKeys)
{
    OdbcSandbox sandbox;
    ASSERT_FALSE(QFile::exists(sandbox.odbcIni()));
    const QString database = sandbox.copyFixture(QStringLiteral("small.mdb"), QStringLiteral("commondb1.mdb"));
    ASSERT_TRUE(configure(ODBC_ADD_SYS_DSN, programList(database)));

    const struct { const char* key; QString value; } expected[] = {
        {"Driver", QString::fromLatin1(kDriver)}, {"DBQ", database}, {"Database", database},
        {"Description", QString()}, {"FIL", QStringLiteral("MS Access")}, {"UID", QString()},
    };
    for (const auto& e : expected)
        EXPECT_EQ(systemValue(e.key), e.value) << e.key;
    EXPECT_FALSE(fileText(sandbox.odbcIni()).contains("ODBCJT32.DLL"));
    EXPECT_EQ(isqlRows("select * from city"), 22);
}

TEST(SetupLibrary, KeysMatchInAnyLetterCase)
{
    OdbcSandbox sandbox;
    const QString database = sandbox.copyFixture(QStringLiteral("small.mdb"), QStringLiteral("commondb1.mdb"));
    ASSERT_TRUE(configure(ODBC_ADD_SYS_DSN, attributeList({"dsn=6693ddfc", "dbq=" + database.toUtf8(), "fil=MS Access"})));
    EXPECT_EQ(systemValue("Database"), database);
    EXPECT_EQ(systemValue("FIL"), QStringLiteral("MS Access"));
    EXPECT_EQ(isqlRows("select * from block"), 371);
}

TEST(SetupLibrary, AddingAgainRewritesTheOneSection)
{
    OdbcSandbox sandbox;
    const QString first = sandbox.copyFixture(QStringLiteral("small.mdb"), QStringLiteral("first/commondb1.mdb"));
    const QString second = sandbox.copyFixture(QStringLiteral("small.mdb"), QStringLiteral("second/commondb1.mdb"));
    ASSERT_TRUE(configure(ODBC_ADD_SYS_DSN, programList(first)));
    ASSERT_TRUE(configure(ODBC_ADD_SYS_DSN, attributeList({"DSN=6693ddfc", "DBQ=" + second.toUtf8()})));
    EXPECT_EQ(sections(sandbox), 1);
    EXPECT_EQ(systemValue("DBQ"), second);
    EXPECT_EQ(systemValue("Database"), second);
    EXPECT_EQ(systemValue("FIL"), QStringLiteral("(absent)")) << "the earlier section's keys are gone";
}

TEST(SetupLibrary, ConfiguringChangesOnlyTheKeysGiven)
{
    OdbcSandbox sandbox;
    const QString first = sandbox.copyFixture(QStringLiteral("small.mdb"), QStringLiteral("commondb1.mdb"));
    ASSERT_FALSE(configure(ODBC_CONFIG_SYS_DSN, attributeList({"DSN=6693ddfc", "DBQ=/nowhere.mdb"})))
        << "there is nothing to configure yet";
    ASSERT_TRUE(configure(ODBC_ADD_SYS_DSN, programList(first)));
    ASSERT_TRUE(configure(ODBC_CONFIG_SYS_DSN, attributeList({"DSN=6693ddfc", "DBQ=/elsewhere/commondb1.mdb"})));
    EXPECT_EQ(systemValue("Database"), QStringLiteral("/elsewhere/commondb1.mdb"));
    EXPECT_EQ(systemValue("FIL"), QStringLiteral("MS Access"));
    EXPECT_EQ(systemValue("Driver"), QString::fromLatin1(kDriver));
    EXPECT_EQ(sections(sandbox), 1);
}

TEST(SetupLibrary, RefusesAListWithoutDataSourceOrFile)
{
    OdbcSandbox sandbox;
    const struct { const char* what; QByteArray list; DWORD error; } cases[] = {
        {"no DBQ", attributeList({"DSN=6693ddfc", "Driver=ODBCJT32.DLL", "FIL=MS Access"}), ODBC_ERROR_INVALID_KEYWORD_VALUE},
        {"empty DBQ", attributeList({"DSN=6693ddfc", "DBQ="}), ODBC_ERROR_INVALID_KEYWORD_VALUE},
        {"no DSN", attributeList({"DBQ=/opt/app/commondb1.mdb"}), ODBC_ERROR_INVALID_DSN},
        {"empty DSN", attributeList({"DSN=", "DBQ=/opt/app/commondb1.mdb"}), ODBC_ERROR_INVALID_DSN},
        {"empty list", attributeList({}), ODBC_ERROR_INVALID_DSN},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(configure(ODBC_ADD_SYS_DSN, c.list)) << c.what;
        EXPECT_EQ(installerError(), c.error) << c.what;
        EXPECT_EQ(sections(sandbox), 0) << c.what;
    }
}

TEST(SetupLibrary, WithoutASetupLibraryNothingIsWritten)
{
    OdbcSandbox sandbox(true, QString());
    const QString database = sandbox.copyFixture(QStringLiteral("small.mdb"), QStringLiteral("commondb1.mdb"));
    EXPECT_FALSE(configure(ODBC_ADD_SYS_DSN, programList(database)));
    EXPECT_EQ(sections(sandbox), 0);
    EXPECT_EQ(systemValue("DBQ"), QStringLiteral("(absent)"));
}

TEST(SetupLibrary, RemovesTheDataSource)
{
    OdbcSandbox sandbox;
    const QString database = sandbox.copyFixture(QStringLiteral("small.mdb"), QStringLiteral("commondb1.mdb"));
    ASSERT_TRUE(configure(ODBC_ADD_SYS_DSN, programList(database)));
    ASSERT_EQ(sections(sandbox), 1);
    EXPECT_TRUE(configure(ODBC_REMOVE_SYS_DSN, attributeList({"DSN=6693ddfc"})));
    EXPECT_EQ(sections(sandbox), 0);
    EXPECT_EQ(systemValue("DBQ"), QStringLiteral("(absent)"));
    EXPECT_EQ(isqlRows("select * from city"), -1);
}

} // namespace
