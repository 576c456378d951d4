// Files the program reads but does not own, in the shapes a hostile or broken machine leaves
// them: the ODBC configuration files as anything but a readable regular file of a sane size, and
// Access files whose definitions are damaged. Every start ends (none waits without bound), and
// each refusal is one box that names the file and what is wrong with it.
#include "data/list_helpers.h"
#include "platform/db/odbc_configuration.h"
#include "platform/db/reader_head_start.h"
#include "support/case_names.h"
#include "support/form_fixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using listhelpers::pick;
using listhelpers::s;
using testsupport::FormFixture;
using testsupport::FormOptions;
using testsupport::OdbcSandbox;
using testsupport::PrintTo;

// ---- The ODBC configuration files ------------------------------------------------------------

struct ConfigurationCase {
    const char* name;
    const char* file; // in the sandbox folder: odbc.ini or odbcinst.ini
    std::function<void(const QString&)> shape;
    const char* why; // what the message says of the file after its name
    bool asUserOnly = false;
};

void replaceWith(const QString& path, const std::function<void(const QByteArray&)>& make)
{
    QFile::remove(path);
    make(QFile::encodeName(path));
}

const auto fifo = [](const QString& path) {
    replaceWith(path, [](const QByteArray& at) { ASSERT_EQ(::mkfifo(at.constData(), 0600), 0); });
};
const auto linkToZeros = [](const QString& path) {
    replaceWith(path, [](const QByteArray& at) { ASSERT_EQ(::symlink("/dev/zero", at.constData()), 0); });
};
const auto folder = [](const QString& path) {
    replaceWith(path, [](const QByteArray& at) { ASSERT_EQ(::mkdir(at.constData(), 0700), 0); });
};
const auto oversized = [](const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(db::kLargestConfigurationFile + 1)); // sparse: nothing is written
};
const auto unreadable = [](const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.close();
    ASSERT_TRUE(QFile(path).setPermissions(QFileDevice::WriteOwner));
};

class ConfigurationFileTest : public ::testing::TestWithParam<ConfigurationCase> {};

// The start ahead of the window and the window's own connection both end; the window opens and
// shows one box naming the file. unixODBC never opens it (a FIFO would block it, /dev/zero never
// end, a folder or a huge file be read at length).
TEST_P(ConfigurationFileTest, TheStartEndsAndOneBoxNamesTheFile)
{
    const ConfigurationCase& c = GetParam();
    if (c.asUserOnly && ::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    QString path;
    FormOptions options;
    options.show = false;
    options.prepare = [&](OdbcSandbox& box) {
        path = box.file(QString::fromLatin1(c.file));
        c.shape(path);
        // As app::run starts it, before anything else: quiet, and no reader to wait for.
        db::ReaderHeadStart ahead(QStringLiteral("6693ddfc"),
                                  QFile::encodeName(box.file(QStringLiteral("commondb1.mdb"))));
        EXPECT_EQ(db::ReaderHeadStart::waitingReader(), -1);
    };
    FormFixture fixture(options);
    ASSERT_EQ(fixture.boxes().boxes().size(), 1u) << fixture.boxes().texts().join('|').toStdString();
    const QString message = fixture.boxes().boxes()[0].text;
    const QString naming = QStringLiteral("the ODBC configuration file %1 %2").arg(path, QString::fromLatin1(c.why));
    EXPECT_TRUE(message.contains(naming)) << message.toStdString();
    EXPECT_EQ(message.count(naming), 1) << "the cause is told once: " << message.toStdString();
    EXPECT_FALSE(fixture.form().DB1.isConnected());
}

constexpr char kNotRegular[] = "is not a regular file";
constexpr char kFolder[] = "is a folder, not a file";
constexpr char kTooLarge[] = "is too large: 8388609 bytes, more than the 8 MB an ODBC configuration may have";
constexpr char kUnreadable[] = "cannot be read: Permission denied";

INSTANTIATE_TEST_SUITE_P(
    Shapes, ConfigurationFileTest,
    ::testing::Values(ConfigurationCase{"OdbcIniFifo", "odbc.ini", fifo, kNotRegular},
                      ConfigurationCase{"OdbcIniLinkToDevZero", "odbc.ini", linkToZeros, kNotRegular},
                      ConfigurationCase{"OdbcIniFolder", "odbc.ini", folder, kFolder},
                      ConfigurationCase{"OdbcIniOversized", "odbc.ini", oversized, kTooLarge},
                      ConfigurationCase{"OdbcIniUnreadable", "odbc.ini", unreadable, kUnreadable, true},
                      ConfigurationCase{"OdbcinstIniFifo", "odbcinst.ini", fifo, kNotRegular},
                      ConfigurationCase{"OdbcinstIniLinkToDevZero", "odbcinst.ini", linkToZeros, kNotRegular},
                      ConfigurationCase{"OdbcinstIniFolder", "odbcinst.ini", folder, kFolder},
                      ConfigurationCase{"OdbcinstIniOversized", "odbcinst.ini", oversized, kTooLarge},
                      ConfigurationCase{"OdbcinstIniUnreadable", "odbcinst.ini", unreadable, kUnreadable, true}),
    [](const ::testing::TestParamInfo<ConfigurationCase>& param) { return std::string(param.param.name); });

// ---- Damaged Access files --------------------------------------------------------------------

// Bytes of small.mdb: the definition of city.citynm (its place in the row), and the last letter
// of block's column name "cityno" (UTF-16).
constexpr qsizetype kCityNameDefinition = 0x18060;
constexpr qsizetype kBlockCitynoLastLetter = 0x1a0a5 + 10;

struct DamageCase {
    const char* name;
    qsizetype offset;
    char byte;
    const char* city; // picked after the start, when set
    const char* message; // %1 the file
};

class DamagedFileTest : public ::testing::TestWithParam<DamageCase> {};

// The damage is named once, with the file and the table, in the component's "name: reason" form.
TEST_P(DamagedFileTest, OneBoxNamesTheFileAndTheTable)
{
    const DamageCase& c = GetParam();
    FormOptions options;
    options.database.clear();
    options.prepare = [&](OdbcSandbox& box) {
        QFile fixture(testsupport::fixture(QStringLiteral("small.mdb")));
        ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
        QByteArray bytes = fixture.readAll();
        bytes[c.offset] = c.byte;
        QFile file(box.file(QStringLiteral("commondb1.mdb")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    };
    FormFixture fixture(options);
    if (c.city)
        pick(*fixture.form().CB_city, s(c.city));
    const QString database = fixture.sandbox().file(QStringLiteral("commondb1.mdb"));
    ASSERT_EQ(fixture.boxes().boxes().size(), 1u) << fixture.boxes().texts().join('|').toStdString();
    const QString message = fixture.boxes().boxes()[0].text;
    EXPECT_TRUE(message.contains(QString::fromUtf8(c.message).arg(database))) << message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, DamagedFileTest,
    ::testing::Values(
        DamageCase{"CityNamesColumnDefinition", kCityNameDefinition, char(0xff), nullptr,
                   "Qy1: Cannot read table 'city' of data source '6693ddfc' (%1): the file is damaged: every one "
                   "of the table's 22 rows has an empty 'citynm'"},
        DamageCase{"BlockCitynoName", kBlockCitynoLastLetter, 'x', "臺北市",
                   "Qy2: no such column: cityno: table 'block' of data source '6693ddfc' (%1) has no column 'cityno'"}),
    [](const ::testing::TestParamInfo<DamageCase>& param) { return std::string(param.param.name); });

// Empty names among others are the data as it stands, not a damaged file: the city "AB2" of
// edge-values.mdb has two districts without a name, listed as the driver reads them.
TEST(DamagedFile, AnEmptyNameAmongOthersIsListedAsRead)
{
    FormFixture fixture(QStringLiteral("edge-values.mdb"));
    pick(*fixture.form().CB_city, QStringLiteral("AB2"));
    EXPECT_TRUE(fixture.boxes().boxes().empty()) << fixture.boxes().texts().join('|').toStdString();
    EXPECT_EQ(listhelpers::entries(*fixture.form().CB_Block), (QStringList{QString(), QString()}));
}

} // namespace
