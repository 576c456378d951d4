// The engine reads a data source from the parts of odbc.ini that can hold its section, not from
// the whole file: what it reads must be what unixODBC reads from the whole file, for every shape
// a hand, an editor or another program leaves the file in.
#include "platform/db/odbc_configuration.h"
#include "support/case_names.h"
#include "support/fixtures.h"

#include <QFile>
#include <QSaveFile>

#include <odbcinst.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using testsupport::PrintTo;

struct IniCase {
    const char* name;
    QByteArray text;
};

// What unixODBC reads of the key from the whole file (a default never asked for before: not an
// answer from its memory of earlier reads).
QByteArray wholeFileEntry(const QByteArray& path, const char* section, const char* key)
{
    static int reads = 0;
    const QByteArray missing = "\x03whole." + QByteArray::number(++reads);
    char value[4096] = {};
    SQLGetPrivateProfileString(section, key, missing.constData(), value, int(sizeof value), path.constData());
    return missing == value ? QByteArray() : QByteArray(value).trimmed();
}

bool wholeFileHolds(const QByteArray& path, const char* section)
{
    std::string names(1 << 21, '\0');
    SQLGetPrivateProfileString(nullptr, nullptr, "", names.data(), int(names.size()), path.constData());
    for (const char* name = names.data(); *name; name += std::strlen(name) + 1)
        if (qstricmp(name, section) == 0)
            return true;
    return false;
}

QByteArray manyOtherSections()
{
    QByteArray text;
    for (int i = 0; i < 1000; ++i)
        text += "[office" + QByteArray::number(i) + "]\nDriver=Microsoft Access Driver (*.mdb)\nDatabase=/srv/"
            + QByteArray::number(i) + ".mdb\nDescription=" + QByteArray(200, 'x') + "\n\n";
    return text;
}

// "Description=" and more, to one byte short of unixODBC's 999-byte piece of a line: what
// follows on the same line is read as a line of its own.
QByteArray lineFillingAPiece() { return "Description=" + QByteArray(999 - 12, 'x'); }

class SectionReads : public ::testing::TestWithParam<IniCase> {};

TEST_P(SectionReads, ReadAsUnixOdbcReadsTheWholeFile)
{
    testsupport::OdbcSandbox sandbox;
    const QByteArray path = QFile::encodeName(sandbox.file(QStringLiteral("odbc.ini")));
    QSaveFile file(QFile::decodeName(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().text);
    ASSERT_TRUE(file.commit());
    ASSERT_EQ(db::systemOdbcIni(), path);

    for (const char* section : {"6693ddfc", "office7"}) {
        for (const char* key : {"Driver", "Database", "DBQ"})
            EXPECT_EQ(db::systemDataSourceEntry(QString::fromLatin1(section), key), wholeFileEntry(path, section, key))
                << section << " " << key;
        EXPECT_EQ(db::dataSourceExists(QString::fromLatin1(section)), wholeFileHolds(path, section)) << section;
        EXPECT_EQ(db::dataSourceDriver(QString::fromLatin1(section)), wholeFileEntry(path, section, "Driver"))
            << section;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SectionReads,
    ::testing::Values(
        IniCase{"Plain",
                "[a]\nDriver=x\n\n[6693ddfc]\nDriver=Microsoft Access Driver (*.mdb)\nDatabase=/f/commondb1.mdb\n"},
        IniCase{"OtherLetterCase", "[6693DDFC]\ndriver = y\nDATABASE=/z\n"},
        IniCase{"SpacesInTheHeader", "[ 6693ddfc ]\nDriver=y\n"},
        IniCase{"IndentedHeader", "[a]\nDriver=x\n  [6693ddfc]\nDriver=y\nDatabase=/z\n"},
        IniCase{"IndentedKey", "[6693ddfc]\n  Driver=y\nDatabase=/z\n"},
        IniCase{"ByteOrderMark", "\xEF\xBB\xBF[6693ddfc]\nDriver=y\n[b]\nDriver=z\n"},
        IniCase{"CommentsFirst", "# shared\n; by the office\n\n[6693ddfc]\nDriver=y\n"},
        IniCase{"KeysBeforeAnySection", "Driver=stray\n[6693ddfc]\nDatabase=/z\n"},
        IniCase{"TwiceTheFirstDecides", "[6693ddfc]\nDatabase=/1\n[b]\nX=1\n[6693ddfc]\nDriver=y\nDatabase=/2\n"},
        IniCase{"NameWithinAnotherName", "[x6693ddfcx]\nDriver=no\n[6693ddfc-old]\nDriver=old\n[6693ddfc]\nDriver=y\n"},
        IniCase{"HeaderInALongLine", "[a]\n" + lineFillingAPiece() + "[6693ddfc]\nDriver=y\n"},
        IniCase{"CarriageReturns", "[6693ddfc]\r\nDriver=y\r\nDatabase=/z\r\n"},
        IniCase{"NoLineEndAtTheEnd", "[6693ddfc]\nDriver=y"}, IniCase{"Empty", ""},
        IniCase{"AmongAThousand", manyOtherSections() + "[6693ddfc]\nDriver=y\nDBQ=/q\n"}),
    [](const ::testing::TestParamInfo<IniCase>& param) { return std::string(param.param.name); });

} // namespace
