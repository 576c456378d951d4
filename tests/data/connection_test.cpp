// Registering the database file as a data source at start, connecting, and closing.
#include "data/connection.h"
#include "data/reference_tables.h"
#include "platform/base/codepage.h"
#include "platform/base/module_path.h"
#include "platform/controls/errorbox.h"
#include "platform/db/database_error.h"
#include "platform/db/engine.h"
#include "support/case_names.h"
#include "support/form_fixture.h"
#include "support/sample_data.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::FormFixture;
using testsupport::MessageBoxRecorder;
using testsupport::OdbcSandbox;

namespace {

using testsupport::PrintTo;

using testsupport::s;

// The last separator is dropped with the file name, unless it is the first character or follows
// another separator. So /Project1 keeps its / and /a//Project1 keeps both slashes, while a bare
// file name gives an empty folder.
TEST(DataSourceAttributes, FolderRule)
{
    struct Case {
        const char* path;
        const char* folder;
    };
    const Case cases[] = {{"/opt/app/Project1", "/opt/app"},
                          {"/Project1", "/"},
                          {"Project1", ""},
                          {"/a//Project1", "/a//"},
                          {"/opt/應用程式/Project1", "/opt/應用程式"}};
    for (const Case& c : cases)
        EXPECT_EQ(reference::executableFolder(QByteArray(c.path)), QByteArray(c.folder)) << c.path;
}

// The list is a run of entries each ended by a zero byte, with one more zero byte to end the list.
// Everything but the folder takes 85 bytes, so /opt/app, with 8, gives 93.
TEST(DataSourceAttributes, ListBytes)
{
    const QByteArray folder("/opt/app");
    const QByteArray list = reference::dataSourceAttributes(folder);
    EXPECT_EQ(list.size(), 85 + folder.size());
    // The length is passed explicitly because a QByteArray made from a plain literal would stop at
    // the first zero byte, after the DSN entry.
    EXPECT_EQ(list,
              QByteArray("DSN=6693ddfc\0Driver=ODBCJT32.DLL\0DBQ=/opt/app/commondb1.mdb\0Description=\0"
                         "FIL=MS Access\0UID=\0\0",
                         85 + folder.size()));
    // The root folder already ends in a separator and gets another. The 20 bytes compared include
    // the closing zero, so nothing may follow the file name.
    EXPECT_TRUE(reference::dataSourceAttributes("/").contains(QByteArray("DBQ=//commondb1.mdb\0", 20)));
}

// Reads one key of the data source section the way any ODBC program would find it.
QString dataSourceValue(const OdbcSandbox& sandbox, const char* key)
{
    // A key that is not there reads as an empty string, so callers compare with the expected value
    // or test for emptiness.
    QSettings ini(sandbox.odbcIni(), QSettings::IniFormat);
    return ini.value(QStringLiteral("6693ddfc/") + QLatin1String(key)).toString();
}

QStringList isqlCities(const OdbcSandbox& sandbox)
{
    QProcess isql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points unixODBC in the child process at the sandbox's configuration, so that isql sees the
    // data source registered there and not the machine's.
    env.insert(QStringLiteral("ODBCSYSINI"), sandbox.path());
    isql.setProcessEnvironment(env);
    isql.start(QStringLiteral("isql"),
               {QStringLiteral("-v"), QStringLiteral("6693ddfc"), QStringLiteral("-b"), QStringLiteral("-d|")});
    isql.write("select citynm from city\n");
    // The end of input is what makes isql finish in batch mode; without it the wait below would
    // run to its limit.
    isql.closeWriteChannel();
    isql.waitForFinished(30000);
    QStringList cities;
    for (const QString& line : QString::fromUtf8(isql.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        cities << line.trimmed();
    return cities;
}

// The whole file at a path given as bytes, which need not be UTF-8.
QByteArray fileBytes(const QByteArray& path)
{
    // Opened with fopen because QFile takes its name as a QString, which cannot carry bytes that
    // are not valid in the file name encoding. A file that cannot be opened gives an empty array,
    // the same as an empty file.
    FILE* stream = std::fopen(path.constData(), "rb");
    if (!stream)
        return {};
    QFile file;
    // AutoCloseHandle hands the stream over to the QFile, which closes it on return.
    file.open(stream, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    return file.readAll();
}

// Copies a fixture to a path given as bytes.
void copyFixtureTo(const char* fixtureName, const QByteArray& path)
{
    const QByteArray bytes = fileBytes(QFile::encodeName(testsupport::fixture(QString::fromLatin1(fixtureName))));
    FILE* file = std::fopen(path.constData(), "wb");
    // A fatal failure ends this helper but not the test that called it.
    ASSERT_NE(file, nullptr) << path.constData();
    EXPECT_EQ(std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file), size_t(bytes.size()));
    std::fclose(file);
}

TEST(Connection, RegistersTheFileBesideTheExecutableAndConnects)
{
    FormFixture fixture(QStringLiteral("small.mdb"), false);
    const QString database = fixture.sandbox().file(QStringLiteral("commondb1.mdb"));
    EXPECT_TRUE(fixture.form().DB1.isConnected());
    EXPECT_EQ(fixture.form().DB1.aliasName(), QStringLiteral("6693ddfc"));
    // The attribute list names the file under DBQ alone, yet the section has to carry it under
    // Database as well.
    EXPECT_EQ(dataSourceValue(fixture.sandbox(), "DBQ"), database);
    EXPECT_EQ(dataSourceValue(fixture.sandbox(), "Database"), database);
    EXPECT_EQ(dataSourceValue(fixture.sandbox(), "FIL"), QStringLiteral("MS Access"));
    EXPECT_TRUE(fixture.boxes().boxes().empty()) << fixture.boxes().texts().join('|').toStdString();

    // A separate ODBC program reads the data source too, which shows that the registration is
    // complete for others and not just for the program's own connection.
    const QStringList cities = isqlCities(fixture.sandbox());
    EXPECT_EQ(cities.size(), 22);
    EXPECT_TRUE(cities.contains(s("臺北市")));
}

// The cities are the first list read, as the window is shown: their table's copy is asked for
// at the connection, and comes in while the window is idle, before any statement needs it. The
// other tables wait for the first paint.
TEST(Connection, TheCitiesTableIsCopiedFromTheConnectionOn)
{
    FormFixture fixture(QStringLiteral("small.mdb"), false);
    const db::TDatabase& database = fixture.form().DB1;
    QElapsedTimer waited;
    waited.start();
    // The copy comes in through the event loop, so the test has to keep the loop turning instead
    // of sleeping. It gives up after 20 seconds, and the check below then fails.
    while (!database.hasCopy(reference::kCityTable) && waited.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(database.hasCopy(reference::kCityTable));
    EXPECT_FALSE(database.hasCopy(QStringLiteral("block")));
    EXPECT_FALSE(database.hasCopy(reference::kRoadTable));
}

// The form is built and FormCreate called by hand because the module name has to point into the
// Chinese folder first. The name is cleared straight after FormCreate, which has used it by then.
TEST(Connection, AFolderWithChineseCharactersIsPassedAsItsBytes)
{
    OdbcSandbox sandbox;
    const QString database = sandbox.copyFixture(QStringLiteral("small.mdb"), s("應用程式/commondb1.mdb"));
    base::setModuleFileNameForTesting(QFileInfo(database).absolutePath().toUtf8() + "/Project1");
    MessageBoxRecorder boxes;
    TForm1 form;
    form.FormCreate(&form);
    base::setModuleFileNameForTesting({});
    EXPECT_EQ(dataSourceValue(sandbox, "DBQ"), database);
    EXPECT_TRUE(form.DB1.isConnected());
}

// Folder names in Big5 bytes, as copied from an old Windows share: 臺北, and 許功蓋, whose every
// second byte is 0x5C, the backslash. The bytes go to the registration and the reader
// unchanged; a message shows them decoded.
TEST(Connection, AFolderNamedInBig5IsPassedAsItsBytes)
{
    OdbcSandbox sandbox;
    const QByteArray root = QFile::encodeName(sandbox.path());
    // QTemporaryDir removes only what it can name in UTF-8.
    struct Removal {
        std::vector<std::string> folders;
        // Local objects are destroyed in reverse order, so this runs before the sandbox removes
        // its own folder and leaves nothing in there that the sandbox could not name. It also runs
        // when an ASSERT leaves the test early.
        ~Removal()
        {
            for (const std::string& folder : folders)
                std::filesystem::remove_all(folder);
        }
    } removal;
    for (const QByteArray& name : {QByteArray("\xbb\x4f\xa5\x5f"), QByteArray("\xb3\x5c\xa5\x5c\xbb\x5c")}) {
        const QByteArray folder = root + '/' + name;
        ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
        // Noted as soon as the folder exists, before any check that could end the test.
        removal.folders.push_back(folder.toStdString());
        copyFixtureTo("small.mdb", folder + "/commondb1.mdb");
        base::setModuleFileNameForTesting(folder + "/Project1");
        MessageBoxRecorder boxes;
        TForm1 form;
        EXPECT_NO_THROW(form.FormCreate(&form)) << name.toHex().constData();
        base::setModuleFileNameForTesting({});
        // Compared as raw bytes. Reading through QSettings would treat each 0x5C in the folder
        // name as an escape character and change the name.
        EXPECT_TRUE(fileBytes(QFile::encodeName(sandbox.odbcIni())).contains("\nDBQ=" + folder + "/commondb1.mdb\n"));
        ASSERT_TRUE(form.DB1.isConnected());
        // Called directly, as the window is not shown in this test; it fills the city list.
        form.FormShow(&form);
        EXPECT_EQ(form.CB_city->count(), 22);
    }
    // Made inside the first Big5 folder, which still exists because the removal waits for the end
    // of the test, and is then removed along with it.
    const QByteArray missing = root + "/\xbb\x4f\xa5\x5f/missing";
    ASSERT_EQ(::mkdir(missing.constData(), 0700), 0);
    base::setModuleFileNameForTesting(missing + "/Project1");
    TForm1 form;
    try {
        form.FormCreate(&form);
        // Reached if FormCreate does not throw. A non-fatal failure is used so that the module
        // name is still cleared at the end.
        ADD_FAILURE() << "connected without a file";
    } catch (const db::EDatabaseError& error) {
        EXPECT_TRUE(error.message().contains(sandbox.path() + s("/臺北/missing/commondb1.mdb does not exist")))
            << error.message().toStdString();
    }
    base::setModuleFileNameForTesting({});
}

// The folder is / and the file name is appended with a separator of its own, which gives
// //commondb1.mdb.
TEST(Connection, TheRootFolderGivesTwoSeparators)
{
    OdbcSandbox sandbox;
    base::setModuleFileNameForTesting("/Project1");
    MessageBoxRecorder boxes;
    {
        TForm1 form;
        // The registration comes before the connection, so the data source is written even though
        // the connection then fails and throws.
        EXPECT_ANY_THROW(form.FormCreate(&form)); // no database at the root
    }
    base::setModuleFileNameForTesting({});
    EXPECT_EQ(dataSourceValue(sandbox, "DBQ"), QStringLiteral("//commondb1.mdb"));
}

// A registration that the installer refuses, beside an earlier one of the same name that names
// another copy of the program (one with more cities: edge-values.mdb). The start reads the file
// beside the executable all the same; without one there, its message names both files.
struct RefusedCase {
    const char* name;
    const char* setupLibrary; // the driver's setup library; empty: none
    // Takes the sandbox because the folder is made inside it, and returns bytes because the name
    // is passed on as bytes.
    std::function<QByteArray(OdbcSandbox&)> folder; // the program's folder, made; default: "program"
    bool readOnlyConfiguration = false; // the ODBC configuration folder read-only (root writes anyway)
};

// GoogleTest finds this through the argument's type and prints the case by its name instead of
// dumping its bytes.
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

QByteArray madeFolder(OdbcSandbox& box, const QByteArray& relative)
{
    const QByteArray folder = QFile::encodeName(box.path()) + '/' + relative;
    // An EXPECT, since the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_TRUE(QDir().mkpath(QFile::decodeName(folder))) << folder.constData();
    return folder;
}

// Five nested names of 200 bytes with four separators make 1004 bytes below the sandbox. The
// length is spread over several folders because file systems commonly limit a single name to 255
// bytes.
QByteArray longFolder(OdbcSandbox& box)
{
    QByteArray relative;
    for (int i = 0; i < 5; ++i)
        relative += (i ? "/" : "") + QByteArray(200, char('a' + i));
    return madeFolder(box, relative);
}

// Sets up the refused registration: a sandbox whose setup library or configuration folder is the
// case's, an earlier data source naming a file elsewhere, and a program folder with no database
// yet. Each test then decides whether to put one there.
class RefusedRegistrationTest : public ::testing::TestWithParam<RefusedCase> {
protected:
    void SetUp() override
    {
        const RefusedCase& c = GetParam();
        // Tested before the sandbox is made, so a skipped case leaves sandbox_ null.
        if (c.readOnlyConfiguration && ::geteuid() == 0)
            GTEST_SKIP() << "root writes into a read-only folder";
        sandbox_ = std::make_unique<OdbcSandbox>(true, QString::fromUtf8(c.setupLibrary));
        elsewhere_ =
            sandbox_->copyFixture(QStringLiteral("edge-values.mdb"), QStringLiteral("elsewhere/commondb1.mdb"));
        // Written directly into odbc.ini and not through the installer, which in these cases would
        // refuse it.
        sandbox_->writeDataSource(QStringLiteral("6693ddfc"), elsewhere_);
        folder_ = c.folder ? c.folder(*sandbox_) : madeFolder(*sandbox_, "program");
        // Done last, since copying the fixture, writing the data source and making the folder all
        // need a writable sandbox.
        if (c.readOnlyConfiguration) {
            ASSERT_EQ(::chmod(QFile::encodeName(sandbox_->path()).constData(), 0555), 0);
        }
    }
    void TearDown() override
    {
        // TearDown runs after a skip as well, hence the null check. The folder becomes writable
        // again before the sandbox is destroyed, or its contents could not be removed.
        if (sandbox_)
            ::chmod(QFile::encodeName(sandbox_->path()).constData(), 0755);
        base::setModuleFileNameForTesting({});
    }
    QByteArray database() const { return folder_ + "/commondb1.mdb"; }
    // Sets the module name before FormCreate, which derives the database's folder from it. The
    // name stays set until TearDown, even when FormCreate throws.
    void start(TForm1& form)
    {
        base::setModuleFileNameForTesting(folder_ + "/Project1");
        form.FormCreate(&form);
    }

    std::unique_ptr<OdbcSandbox> sandbox_;
    QString elsewhere_;
    QByteArray folder_;
};

TEST_P(RefusedRegistrationTest, TheFileBesideTheProgramIsRead)
{
    copyFixtureTo("small.mdb", database());
    // Taken after SetUp wrote the earlier data source and before the start, so that any trace of
    // the refused registration would show in the comparison below.
    const QByteArray before = fileBytes(QFile::encodeName(sandbox_->odbcIni()));
    MessageBoxRecorder boxes;
    TForm1 form;
    EXPECT_NO_THROW(start(form));
    ASSERT_TRUE(form.DB1.isConnected());
    form.FormShow(&form);
    // The count tells which file was read: small.mdb has 22 cities and the one elsewhere has more.
    EXPECT_EQ(form.CB_city->count(), 22) << "the cities of the file beside the program, not of "
                                         << elsewhere_.toStdString();
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.texts().join('|').toStdString();
    EXPECT_EQ(fileBytes(QFile::encodeName(sandbox_->odbcIni())), before)
        << "the earlier registration stands, byte for byte";
}

TEST_P(RefusedRegistrationTest, WithoutTheFileTheMessageNamesBoth)
{
    TForm1 form;
    try {
        start(form);
        FAIL() << "connected to " << elsewhere_.toStdString();
    } catch (const db::EDatabaseError& error) {
        // The program's folder is held as bytes, while the message shows decoded text, so the
        // expected name goes through the same decoding.
        const QString own = base::cp950::fileNameForDisplay(database());
        // %1 occurs twice and both places get the program's own file. Passing both names in one
        // call replaces them in a single pass, so a percent sign in a path is not taken for a
        // placeholder.
        const QString expected =
            QStringLiteral("Cannot open data source '6693ddfc': the database file %1 does not exist; "
                           "the data source '6693ddfc' names %2; its registration for %1 was refused: ")
                .arg(own, elsewhere_);
        EXPECT_TRUE(error.message().startsWith(expected)) << error.message().toStdString();
        EXPECT_GT(error.message().size(), expected.size()) << "the installer's reason follows";
    }
    EXPECT_FALSE(form.DB1.isConnected());
}

// No data source is listed (the system's odbc.ini as unixODBC ships it), and the registration
// is refused, as for an ordinary user: the driver that odbcinst.ini registers reads the file.
TEST_P(RefusedRegistrationTest, WithoutADataSourceTheRegisteredDriverReadsTheFile)
{
    copyFixtureTo("small.mdb", database());
    {
        // The inner scope closes the file before the start reads it. Emptying it works in the
        // read-only folder too, because a folder's permissions govern adding and removing names,
        // not writing to a file already there.
        QFile odbcIni(sandbox_->odbcIni());
        ASSERT_TRUE(odbcIni.open(QIODevice::WriteOnly | QIODevice::Truncate)) << odbcIni.errorString().toStdString();
    }
    MessageBoxRecorder boxes;
    TForm1 form;
    EXPECT_NO_THROW(start(form));
    ASSERT_TRUE(form.DB1.isConnected());
    form.FormShow(&form);
    EXPECT_EQ(form.CB_city->count(), 22);
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.texts().join('|').toStdString();
    EXPECT_EQ(fileBytes(QFile::encodeName(sandbox_->odbcIni())), QByteArray()) << "the refused registration wrote";
}

// The cases fail for different reasons: no setup library, one that refuses, a folder that cannot
// be written, a path that is too long, and a path with a line break, which an ini file's one-line
// values cannot hold. An empty folder function selects the default folder.
INSTANTIATE_TEST_SUITE_P(Refused, RefusedRegistrationTest,
                         ::testing::Values(RefusedCase{"NoSetupLibrary", "", {}},
                                           RefusedCase{"SetupRefuses", PROJECT1_REFUSING_SETUP_LIBRARY, {}},
                                           RefusedCase{"ReadOnlyConfigurationFolder", PROJECT1_SETUP_LIBRARY, {}, true},
                                           RefusedCase{"FolderOf1000Bytes", PROJECT1_SETUP_LIBRARY, longFolder},
                                           RefusedCase{"LineBreakInTheFolder", PROJECT1_SETUP_LIBRARY,
                                                       [](OdbcSandbox& box) { return madeFolder(box, "new\nline"); }}),
                         [](const ::testing::TestParamInfo<RefusedCase>& param) {
                             // The name becomes part of the test's name, so it has to be unique
                             // and made of letters, digits and underscores.
                             return std::string(param.param.name);
                         });

// An odbc.ini edited by hand before the start: the registration must read back through
// unixODBC as written, or say it does not; either way the start reads the file beside the
// program through the driver it registered.
struct HandEditedCase {
    const char* name;
    QByteArray before; // odbc.ini as the start finds it
    // Must point to a string, since the test reads its first character to see whether a failure is
    // expected.
    const char* readBackFailure; // what the registration reports, in part; empty: none
};

void PrintTo(const HandEditedCase& c, std::ostream* out) { *out << c.name; }

class HandEditedOdbcIni : public ::testing::TestWithParam<HandEditedCase> {};

// Registers once directly to look at the result, then starts the form on the same folder, which
// registers again. The start therefore has to cope with the file as the first registration left
// it.
TEST_P(HandEditedOdbcIni, TheRegistrationReadsBackOrSaysSoAndTheStartConnects)
{
    const HandEditedCase& c = GetParam();
    OdbcSandbox sandbox;
    const QByteArray folder = QFile::encodeName(sandbox.path()) + "/program";
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(folder)));
    copyFixtureTo("small.mdb", folder + "/commondb1.mdb");
    QFile ini(sandbox.odbcIni());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(c.before);
    // Closed so that the bytes are on disk before the registration opens the file by its path.
    ini.close();

    const reference::Registration registration = reference::registerDataSource(folder);
    // Taken and failure are separate: with a byte-order mark the registration is taken and a
    // failure to read it back is reported as well.
    EXPECT_TRUE(registration.taken);
    if (*c.readBackFailure)
        EXPECT_TRUE(registration.failure.contains(s(c.readBackFailure))) << registration.failure.toStdString();
    else
        EXPECT_EQ(registration.failure, QString());
    const QByteArray after = fileBytes(QFile::encodeName(sandbox.odbcIni()));
    EXPECT_EQ(after.startsWith("\xEF\xBB\xBF"), c.before.startsWith("\xEF\xBB\xBF"))
        << "a byte-order mark stays where it was";
    // Counted without the opening bracket's line position, so an indented header counts too. One
    // match means that the old section was replaced and no second one added.
    EXPECT_EQ(after.count("6693ddfc]"), 1) << after.constData();

    MessageBoxRecorder boxes;
    TForm1 form;
    base::setModuleFileNameForTesting(folder + "/Project1");
    form.FormCreate(&form);
    base::setModuleFileNameForTesting({});
    ASSERT_TRUE(form.DB1.isConnected()) << boxes.texts().join('|').toStdString();
    form.FormShow(&form);
    EXPECT_EQ(form.CB_city->count(), 22);
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.texts().join('|').toStdString();
}

// The indented forms must be recognised as the existing section and key. With a byte-order mark a
// read-back failure is expected whether the mark stands before this section or another.
INSTANTIATE_TEST_SUITE_P(
    HandEdited, HandEditedOdbcIni,
    ::testing::Values(
        HandEditedCase{"IndentedKey", "[6693ddfc]\n  Driver = Microsoft Access Driver (*.mdb)\nDBQ=/old/a.mdb\n", ""},
        HandEditedCase{"IndentedHeader", "  [6693ddfc]\nDriver=Microsoft Access Driver (*.mdb)\nDBQ=/old/a.mdb\n", ""},
        HandEditedCase{"ByteOrderMarkBeforeAnotherSection", "\xEF\xBB\xBF[other]\nDriver=x\n", "byte-order mark"},
        HandEditedCase{"ByteOrderMarkBeforeItsOwnSection",
                       "\xEF\xBB\xBF[6693ddfc]\nDriver=Microsoft Access Driver (*.mdb)\nDBQ=/old/a.mdb\n",
                       "byte-order mark"}),
    [](const ::testing::TestParamInfo<HandEditedCase>& param) { return std::string(param.param.name); });

// One way in which opening the database fails. The fixture is chosen by name, and prepare then
// changes the sandbox or writes the file itself when no fixture is named.
struct BrokenCase {
    const char* name;
    const char* database; // fixture copied as commondb1.mdb, or empty
    bool registerDriver;
    std::function<void(OdbcSandbox&)> prepare;
    const char* reason = nullptr; // what the message says after the data source's name; %1 the file
    bool asUserOnly = false; // root reads every file
    // The driver's endless loop feeds on heap memory it never initialised: under the
    // sanitizer, which fills new memory, the same file reads without one.
    bool plainHeapOnly = false;
};

// The file is closed on return, so its bytes are there for whoever opens it next.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A fixture that cannot be opened gives an empty array, and one shorter than asked gives all it
// has.
QByteArray fixtureHead(const char* name, qsizetype bytes)
{
    QFile file(testsupport::fixture(QString::fromLatin1(name)));
    return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
}

// The limit of 1 GiB is simply larger than the fixtures, so the whole file is read.
QByteArray fixtureBytes(const char* name) { return fixtureHead(name, 1 << 30); }

// The fixture as commondb1.mdb, cut to keep bytes (negative: that many fewer).
std::function<void(OdbcSandbox&)> cut(const char* fixtureName, qsizetype keep)
{
    // Captures by value because the function runs later, when the parameters are gone. With keep
    // at -1, the 241664 bytes of small.mdb become 241663.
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
        // The offset has to lie inside the fixture. The length stays the same, so such a file
        // still passes a check of its size.
        bytes[offset] = byte;
        writeFile(box.file("commondb1.mdb"), bytes);
    };
}

std::function<void(OdbcSandbox&)> written(const QByteArray& bytes)
{
    return [=](OdbcSandbox& box) { writeFile(box.file("commondb1.mdb"), bytes); };
}

// The sequence starts from a fixed state, so the bytes are the same in every run and a failure can
// be repeated. The product wraps at 32 bits, and the top eight bits are used: the first state,
// 1103527590, gives 65.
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
    // The check for a regular file comes first because opening the Fifo case's pipe for reading
    // would block with no writer.
    if (QFileInfo(database).isFile()
        && QFileInfo(database).isReadable()) { // as an ordinary user, the unreadable one is not
        QFile file(database);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        before = file.readAll();
    }
    ASSERT_EQ(fixture.boxes().boxes().size(), 1u) << fixture.boxes().texts().join('|').toStdString();
    const QString startMessage = fixture.boxes().boxes()[0].text;
    // The reason's %1 is filled with the path first; a reason without one is compared as it
    // stands.
    EXPECT_TRUE(
        startMessage.contains(QStringLiteral("Cannot open data source '6693ddfc': ") + s(c.reason).arg(database)))
        << startMessage.toStdString();
    EXPECT_FALSE(form.DB1.isConnected());

    fixture.showAndActivate(); // the city lookup fails the same way
    ASSERT_EQ(fixture.boxes().boxes().size(), 2u);
    // The last character, the full stop that the error box adds, is left off because the second
    // message may go on after this text.
    EXPECT_TRUE(fixture.boxes().boxes()[1].text.contains(startMessage.chopped(1)))
        << fixture.boxes().boxes()[1].text.toStdString();
    EXPECT_EQ(form.CB_city->count(), 0);

    // One typed character triggers one lookup and so one more box, and the character stays in the
    // field in spite of the failure.
    testsupport::typeText(form.CB_city, s("臺"));
    EXPECT_EQ(fixture.boxes().boxes().size(), 3u);
    EXPECT_EQ(form.CB_city->text(), s("臺"));
    form.ED->setFocus();
    testsupport::typeText(form.ED, s("玉田"));
    // The address line is put together without the database: the city typed above, then the
    // village with its word 村.
    EXPECT_EQ(form.Ed6->text(), s("臺玉田村"));
    // Empty where there was no readable regular file or the file had no bytes, and then there is
    // nothing to compare.
    if (!before.isEmpty()) {
        QFile file(database);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
    }
}

// The lengths decide which check answers. 300000 bytes are 73 pages of 4096 and 992 bytes more,
// and small.mdb without its last byte is one short of 59 pages, so both are refused by size.
// Exactly 4096 bytes are one whole page, so that file gets as far as the driver, which finds no
// tables.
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
        BrokenCase{"Fifo", "", true,
                   [](OdbcSandbox& box) {
                       ASSERT_EQ(::mkfifo(QFile::encodeName(box.file("commondb1.mdb")).constData(), 0600), 0);
                   },
                   "%1 is not a regular file"},
        BrokenCase{"Unreadable", "small.mdb", true,
                   [](OdbcSandbox& box) { QFile(box.file("commondb1.mdb")).setPermissions(QFileDevice::WriteOwner); },
                   "the database file %1 cannot be read: Permission denied", true},
        BrokenCase{"ZeroLengthFile", "", true, written({}), "%1 is not an Access database"},
        BrokenCase{"Text", "", true, written("city,block,address\n臺北市,中正區,重慶南路\n"),
                   "%1 is not an Access database"},
        BrokenCase{"RandomBytes", "", true, written(randomBytes(8192)), "%1 is not an Access database"},
        BrokenCase{"SignatureFlipped", "", true, patched("small.mdb", 6, 'x'), "%1 is not an Access database"},
        BrokenCase{"UnknownVersion", "", true, patched("small.mdb", 0x14, 0x42),
                   "%1 is not an Access database of a known version"},
        BrokenCase{"HeaderOnlyBegun", "", true, cut("small.mdb", 10),
                   "the database file %1 is cut short: only 10 bytes of it are left"},
        BrokenCase{"CutInTheCatalog", "", true, cut("commondb1.mdb", 300000),
                   "the database file %1 is cut short: its 300000 bytes are not a whole number of 4096-byte pages"},
        BrokenCase{"LastByteCut", "", true, cut("small.mdb", -1),
                   "the database file %1 is cut short: its 241663 bytes are not a whole number of 4096-byte pages"},
        BrokenCase{"FirstPageOnly", "", true, cut("small.mdb", 4096),
                   "the database file %1 is damaged: the driver finds no tables in it"},
        BrokenCase{"CatalogThatHangsTheDriver", "", true, patched("small.mdb", kCatalogLoopOffset, 0x1b),
                   "the database file %1 is damaged: the driver did not finish reading its catalog: it made no "
                   "progress in 4 seconds of its processor time",
                   false, true}),
    [](const ::testing::TestParamInfo<BrokenCase>& param) { return std::string(param.param.name); });

TEST(Connection, EngineThatCannotStartFailsTheConnectAndTheFirstClose)
{
    // Set before the fixture is made, since the fixture makes the first connection. The switch is
    // process-wide and has to be turned off again at the end.
    db::Engine::failStartForTesting(true);
    FormFixture fixture(QStringLiteral("small.mdb"), true);
    TForm1& form = fixture.form();
    // At least one box, because a shown window's city lookup may fail as well; the first one
    // belongs to the start.
    ASSERT_GE(fixture.boxes().boxes().size(), 1u);
    const QString startFailure = vcl::errorBoxText(db::engineStartFailureMessage());
    EXPECT_EQ(fixture.boxes().boxes()[0].text, startFailure);
    // Cleared so that the counts below cover the close requests alone.
    fixture.boxes().clear();

    form.close();
    QApplication::processEvents();
    EXPECT_TRUE(form.isVisible()) << "the first close request fails and is dropped";
    ASSERT_EQ(fixture.boxes().boxes().size(), 1u);
    EXPECT_EQ(fixture.boxes().boxes()[0].text, startFailure);
    // The second request goes through without another message, so a failing engine cannot keep the
    // window open for good.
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
    ASSERT_TRUE(form.DB1.isConnected());
    form.close();
    QApplication::processEvents();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.DB1.isConnected());
    EXPECT_FALSE(form.Qy1.isActive());
    // The data source outlives the program's run, so the next start and other ODBC programs still
    // find it.
    EXPECT_FALSE(dataSourceValue(fixture.sandbox(), "DBQ").isEmpty());
    EXPECT_TRUE(fixture.boxes().boxes().empty());
}

} // namespace
