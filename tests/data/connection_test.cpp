// Registering the database file as a data source at start, connecting, and closing.
#include "data/reference_tables.h"
#include "platform/errorbox.h"
#include "platform/module_path.h"
#include "support/form_fixture.h"

#include <QCryptographicHash>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::FormFixture;
using testsupport::MessageBoxRecorder;
using testsupport::OdbcSandbox;

namespace {

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(DataSourceAttributes, FolderRule)
{
    struct Case { const char* path; const char* folder; };
    const Case cases[] = {{"/opt/app/Project1", "/opt/app"}, {"/Project1", "/"}, {"Project1", ""},
                          {"/a//Project1", "/a//"}, {"/opt/應用程式/Project1", "/opt/應用程式"}};
    for (const Case& c : cases)
        EXPECT_EQ(reference::executableFolder(QByteArray(c.path)), QByteArray(c.folder)) << c.path;
}

TEST(DataSourceAttributes, ListBytes)
{
    const QByteArray folder("/opt/app");
    const QByteArray list = reference::dataSourceAttributes(folder);
    EXPECT_EQ(list.size(), 85 + folder.size());
    EXPECT_EQ(list, QByteArray("DSN=6693ddfc\0Driver=ODBCJT32.DLL\0DBQ=/opt/app/commondb1.mdb\0Description=\0"
                               "FIL=MS Access\0UID=\0\0", 85 + folder.size()));
    EXPECT_TRUE(reference::dataSourceAttributes("/").contains(QByteArray("DBQ=//commondb1.mdb\0", 20)));
}

// Reads one key of the data source section the way any ODBC program would find it.
QString dataSourceValue(const OdbcSandbox& sandbox, const char* key)
{
    QSettings ini(sandbox.odbcIni(), QSettings::IniFormat);
    return ini.value(QStringLiteral("6693ddfc/") + QLatin1String(key)).toString();
}

QStringList isqlCities(const OdbcSandbox& sandbox)
{
    QProcess isql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ODBCSYSINI"), sandbox.path());
    isql.setProcessEnvironment(env);
    isql.start(QStringLiteral("isql"), {QStringLiteral("-v"), QStringLiteral("6693ddfc"), QStringLiteral("-b"), QStringLiteral("-d|")});
    isql.write("select citynm from city\n");
    isql.closeWriteChannel();
    isql.waitForFinished(30000);
    QStringList cities;
    for (const QString& line : QString::fromUtf8(isql.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        cities << line.trimmed();
    return cities;
}

TEST(Connection, RegistersTheFileBesideTheExecutableAndConnects)
{
    FormFixture fixture(QStringLiteral("small.mdb"), false);
    const QString database = fixture.sandbox().file(QStringLiteral("commondb1.mdb"));
    EXPECT_TRUE(fixture.form().DB1.Connected());
    EXPECT_EQ(fixture.form().DB1.AliasName(), QStringLiteral("6693ddfc"));
    EXPECT_EQ(dataSourceValue(fixture.sandbox(), "DBQ"), database);
    EXPECT_EQ(dataSourceValue(fixture.sandbox(), "Database"), database);
    EXPECT_EQ(dataSourceValue(fixture.sandbox(), "FIL"), QStringLiteral("MS Access"));
    EXPECT_TRUE(fixture.boxes().boxes().empty()) << fixture.boxes().texts().join('|').toStdString();

    const QStringList cities = isqlCities(fixture.sandbox());
    EXPECT_EQ(cities.size(), 22);
    EXPECT_TRUE(cities.contains(s("臺北市")));
}

TEST(Connection, AFolderWithChineseCharactersIsPassedAsItsBytes)
{
    OdbcSandbox sandbox;
    const QString database = sandbox.copyFixture(QStringLiteral("small.mdb"), s("應用程式/commondb1.mdb"));
    platform::setModuleFileNameForTesting(QFileInfo(database).absolutePath().toUtf8() + "/Project1");
    MessageBoxRecorder boxes;
    TForm1 form;
    form.FormCreate(&form);
    platform::setModuleFileNameForTesting({});
    EXPECT_EQ(dataSourceValue(sandbox, "DBQ"), database);
    EXPECT_TRUE(form.DB1.Connected());
}

TEST(Connection, TheRootFolderGivesTwoSeparators)
{
    OdbcSandbox sandbox;
    platform::setModuleFileNameForTesting("/Project1");
    MessageBoxRecorder boxes;
    {
        TForm1 form;
        EXPECT_ANY_THROW(form.FormCreate(&form)); // no database at the root
    }
    platform::setModuleFileNameForTesting({});
    EXPECT_EQ(dataSourceValue(sandbox, "DBQ"), QStringLiteral("//commondb1.mdb"));
}

// A refused registration is not reported; an earlier registration still serves the connection.
class RefusedRegistrationTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RefusedRegistrationTest, GoesUnnoticed)
{
    OdbcSandbox sandbox(true, QString::fromUtf8(GetParam()));
    const QString database = sandbox.copyFixture(QStringLiteral("small.mdb"), QStringLiteral("elsewhere/commondb1.mdb"));
    sandbox.writeDataSource(QStringLiteral("6693ddfc"), database);
    platform::setModuleFileNameForTesting(sandbox.file(QStringLiteral("Project1")).toUtf8());
    TForm1 form;
    EXPECT_NO_THROW(form.FormCreate(&form));
    platform::setModuleFileNameForTesting({});
    EXPECT_TRUE(form.DB1.Connected());
    EXPECT_EQ(dataSourceValue(sandbox, "DBQ"), database) << "the earlier registration stands";
}

INSTANTIATE_TEST_SUITE_P(Setup, RefusedRegistrationTest, ::testing::Values("", PROJECT1_REFUSING_SETUP_LIBRARY),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.index == 0 ? "NoSetupLibrary" : "SetupRefuses");
                         });

struct BrokenCase {
    const char* name;
    const char* database; // fixture copied as commondb1.mdb, or empty
    bool registerDriver;
    std::function<void(OdbcSandbox&)> prepare;
    const char* reason = nullptr; // what the message says after the data source's name; %1 the file
    bool asUserOnly = false;      // root reads every file
    // The driver's endless loop feeds on heap memory it never initialised: under the
    // sanitizer, which fills new memory, the same file reads without one.
    bool plainHeapOnly = false;
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray fixtureHead(const char* name, qsizetype bytes)
{
    QFile file(testsupport::fixture(QString::fromLatin1(name)));
    return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
}

QByteArray fixtureBytes(const char* name) { return fixtureHead(name, 1 << 30); }

// The fixture as commondb1.mdb, cut to keep bytes (negative: that many fewer).
std::function<void(OdbcSandbox&)> cut(const char* fixtureName, qsizetype keep)
{
    return [=](OdbcSandbox& box) {
        const QByteArray whole = fixtureBytes(fixtureName);
        writeFile(box.file("commondb1.mdb"), whole.left(keep >= 0 ? keep : whole.size() + keep));
    };
}

// The fixture as commondb1.mdb with one byte written over.
std::function<void(OdbcSandbox&)> patched(const char* fixtureName, qsizetype offset, char byte)
{
    return [=](OdbcSandbox& box) {
        QByteArray bytes = fixtureBytes(fixtureName);
        bytes[offset] = byte;
        writeFile(box.file("commondb1.mdb"), bytes);
    };
}

std::function<void(OdbcSandbox&)> written(const QByteArray& bytes)
{
    return [=](OdbcSandbox& box) { writeFile(box.file("commondb1.mdb"), bytes); };
}

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, '\0');
    quint32 state = 1;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 24);
    }
    return bytes;
}

// small.mdb with this byte sends mdbtools' catalog read into an endless loop.
constexpr qsizetype kCatalogLoopOffset = 0x17f37;

class BrokenConnectionTest : public ::testing::TestWithParam<BrokenCase> {};

// Each failure shows one clear message at start; the window opens all the same, and every
// lookup tries to connect again and fails the same way. Nothing is written to the file.
TEST_P(BrokenConnectionTest, FailsOnceAtStartAndAgainAtEachLookup)
{
    const BrokenCase& c = GetParam();
    if (c.asUserOnly && ::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
#ifdef PROJECT1_SANITIZED
    if (c.plainHeapOnly)
        GTEST_SKIP() << "the sanitizer's filled heap keeps the driver out of its loop";
#endif
    QByteArray before;
    testsupport::FormOptions options{QString::fromLatin1(c.database), false, c.registerDriver, c.prepare};
    FormFixture fixture(options);
    TForm1& form = fixture.form();
    const QString database = fixture.sandbox().file(QStringLiteral("commondb1.mdb"));
    if (QFileInfo(database).isFile()) {
        QFile file(database);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        before = file.readAll();
    }
    ASSERT_EQ(fixture.boxes().boxes().size(), 1u) << fixture.boxes().texts().join('|').toStdString();
    const QString startMessage = fixture.boxes().boxes()[0].text;
    EXPECT_TRUE(startMessage.contains(QStringLiteral("Cannot open data source '6693ddfc': ") + s(c.reason).arg(database)))
        << startMessage.toStdString();
    EXPECT_FALSE(form.DB1.Connected());

    fixture.showAndActivate(); // the city lookup fails the same way
    ASSERT_EQ(fixture.boxes().boxes().size(), 2u);
    EXPECT_TRUE(fixture.boxes().boxes()[1].text.contains(startMessage.chopped(1))) << fixture.boxes().boxes()[1].text.toStdString();
    EXPECT_EQ(form.CB_city->count(), 0);

    testsupport::typeText(form.CB_city, s("臺"));
    EXPECT_EQ(fixture.boxes().boxes().size(), 3u);
    EXPECT_EQ(form.CB_city->text(), s("臺"));
    form.ED->setFocus();
    testsupport::typeText(form.ED, s("玉田"));
    EXPECT_EQ(form.Ed6->text(), s("臺玉田村"));
    if (!before.isEmpty()) {
        QFile file(database);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Broken, BrokenConnectionTest,
    ::testing::Values(
        BrokenCase{"NoDriverNoDataSource", "small.mdb", false, {}, "no data source of this name is registered"},
        BrokenCase{"DataSourceWithoutItsDriver", "small.mdb", false,
                   [](OdbcSandbox& box) { box.writeDataSource("6693ddfc", box.file("commondb1.mdb")); },
                   "the driver \"Microsoft Access Driver (*.mdb)\" that it uses is not installed"},
        BrokenCase{"FileMissing", "", true, {}, "the database file %1 does not exist"},
        BrokenCase{"DirectoryInItsPlace", "", true, [](OdbcSandbox& box) { QDir().mkpath(box.file("commondb1.mdb")); },
                   "%1 is a folder, not a database file"},
        BrokenCase{"Fifo", "", true, [](OdbcSandbox& box) { ASSERT_EQ(::mkfifo(QFile::encodeName(box.file("commondb1.mdb")).constData(), 0600), 0); },
                   "%1 is not a regular file"},
        BrokenCase{"Unreadable", "small.mdb", true, [](OdbcSandbox& box) { QFile(box.file("commondb1.mdb")).setPermissions(QFileDevice::WriteOwner); },
                   "the database file %1 cannot be read: Permission denied", true},
        BrokenCase{"ZeroLengthFile", "", true, written({}), "%1 is not an Access database"},
        BrokenCase{"Text", "", true, written("city,block,address\n臺北市,中正區,重慶南路\n"), "%1 is not an Access database"},
        BrokenCase{"RandomBytes", "", true, written(randomBytes(8192)), "%1 is not an Access database"},
        BrokenCase{"SignatureFlipped", "", true, patched("small.mdb", 6, 'x'), "%1 is not an Access database"},
        BrokenCase{"UnknownVersion", "", true, patched("small.mdb", 0x14, 0x42), "%1 is not an Access database of a known version"},
        BrokenCase{"HeaderOnlyBegun", "", true, cut("small.mdb", 10), "the database file %1 is cut short: only 10 bytes of it are left"},
        BrokenCase{"CutInTheCatalog", "", true, cut("commondb1.mdb", 300000),
                   "the database file %1 is cut short: its 300000 bytes are not a whole number of 4096-byte pages"},
        BrokenCase{"LastByteCut", "", true, cut("small.mdb", -1),
                   "the database file %1 is cut short: its 241663 bytes are not a whole number of 4096-byte pages"},
        BrokenCase{"FirstPageOnly", "", true, cut("small.mdb", 4096), "the database file %1 is damaged: the driver finds no tables in it"},
        BrokenCase{"CatalogThatHangsTheDriver", "", true, patched("small.mdb", kCatalogLoopOffset, 0x1b),
                   "the database file %1 is damaged: the driver did not finish reading its catalog: it made no progress for 4 seconds", false,
                   true}),
    [](const ::testing::TestParamInfo<BrokenCase>& param) { return std::string(param.param.name); });

TEST(Connection, EngineThatCannotStartFailsTheConnectAndTheFirstClose)
{
    db::Engine::failStartForTesting(true);
    FormFixture fixture(QStringLiteral("small.mdb"), true);
    TForm1& form = fixture.form();
    ASSERT_GE(fixture.boxes().boxes().size(), 1u);
    const QString startFailure = vcl::errorBoxText(db::engineStartFailureMessage());
    EXPECT_EQ(fixture.boxes().boxes()[0].text, startFailure);
    fixture.boxes().clear();

    form.close();
    QApplication::processEvents();
    EXPECT_TRUE(form.isVisible()) << "the first close request fails and is dropped";
    ASSERT_EQ(fixture.boxes().boxes().size(), 1u);
    EXPECT_EQ(fixture.boxes().boxes()[0].text, startFailure);
    form.close();
    QApplication::processEvents();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(fixture.boxes().boxes().size(), 1u);
    db::Engine::failStartForTesting(false);
}

TEST(Connection, CloseDisconnectsAndRemovesNoDataSource)
{
    FormFixture fixture;
    TForm1& form = fixture.form();
    ASSERT_TRUE(form.DB1.Connected());
    form.close();
    QApplication::processEvents();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.DB1.Connected());
    EXPECT_FALSE(form.Qy1.Active());
    EXPECT_FALSE(dataSourceValue(fixture.sandbox(), "DBQ").isEmpty());
    EXPECT_TRUE(fixture.boxes().boxes().empty());
}

} // namespace
