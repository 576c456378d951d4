// The Access driver's setup library, driven the way the program drives it: through unixODBC's
// SQLConfigDataSource, which finds the library in odbcinst.ini and calls its ConfigDSN.
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <odbcinst.h>
#include <sql.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using testsupport::OdbcSandbox;

const char* const kDriver = "Microsoft Access Driver (*.mdb)";
// The attribute lists and expected file texts below spell this name out, so a change here has to
// be made there as well.
const char* const kDataSource = "6693ddfc";

// The attribute list as the program builds it: NUL-separated, ending with two NULs.
QByteArray attributeList(const QList<QByteArray>& entries)
{
    // For "DSN=a" and "UID=" the bytes are DSN=a, NUL, UID=, NUL, NUL. Without entries only the
    // closing NUL is left, which is how the tests pass an empty list.
    QByteArray list;
    for (const QByteArray& entry : entries)
        list += entry + '\0';
    return list + '\0';
}

QByteArray programList(const QString& databasePath)
{
    // The Driver entry names a DLL, but the section is expected to hold the driver name that
    // configure passes. Description and UID are empty on purpose: they must still be written as
    // keys.
    return attributeList({"DSN=6693ddfc", "Driver=ODBCJT32.DLL", "DBQ=" + databasePath.toUtf8(),
                          "Description=", "FIL=MS Access", "UID="});
}

bool configure(WORD request, const QByteArray& list)
{
    // The null parent window means no dialog: the request is settled by the list alone.
    return SQLConfigDataSource(nullptr, request, kDriver, list.constData());
}

// A key of the system data source as unixODBC reads it; "(absent)" when there is no such key.
QString systemValue(const char* key)
{
    char value[1024] = {};
    // The mode holds for the whole process. System only keeps a user's odbc.ini from answering
    // instead; it is set back to both afterwards, so later calls look the source up in the usual
    // way.
    SQLSetConfigMode(ODBC_SYSTEM_DSN);
    SQLGetPrivateProfileString(kDataSource, key, "(absent)", value, int(sizeof value), "odbc.ini");
    SQLSetConfigMode(ODBC_BOTH_DSN);
    return QString::fromUtf8(value);
}

// A file that is missing or cannot be opened reads as empty, so sections() gives 0 before the
// first write.
QByteArray fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    // Opening for writing truncates, so each call replaces the whole file. A failure aborts the
    // run, as a test on the wrong starting text would prove nothing.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Counts the header byte for byte: "[6693DDFC]" is not counted, though the library matches names
// in either case.
int sections(const OdbcSandbox& sandbox) { return int(fileText(sandbox.odbcIni()).count("[6693ddfc]")); }

DWORD installerError()
{
    DWORD code = 0;
    char message[512] = {};
    WORD length = 0;
    // Record 1 is the first error of the last installer call, so this is read straight after
    // configure. A message cut to the buffer still counts as success, since only the code is
    // wanted; 0 means there was no error.
    return SQL_SUCCEEDED(SQLInstallerError(1, &code, message, sizeof message, &length)) ? code : 0;
}

// How many rows isql, a program of its own, reads through the data source.
int isqlRows(const char* statement)
{
    QProcess isql;
    isql.start(QStringLiteral("isql"), {QStringLiteral("-v"), QString::fromLatin1(kDataSource), QStringLiteral("-b")});
    isql.write(QByteArray(statement) + '\n');
    // The end of its input makes isql quit after the one statement; otherwise the wait would run
    // to its limit.
    isql.closeWriteChannel();
    if (!isql.waitForFinished(30000))
        return -1;
    // "22 rows fetched" gives 22. Without such a line, as when the connection fails, the result is
    // -1, which no real count can be.
    const QRegularExpressionMatch fetched = QRegularExpression(QStringLiteral("(\\d+) rows fetched"))
                                                .match(QString::fromUtf8(isql.readAllStandardOutput()));
    return fetched.hasMatch() ? fetched.captured(1).toInt() : -1;
}

TEST(SetupLibrary, AddsTheSystemDataSourceWithTheDriversKeys)
{
    OdbcSandbox sandbox;
    // The first add has to create the file, not just extend it.
    ASSERT_FALSE(QFile::exists(sandbox.odbcIni()));
    const QString database = sandbox.copyFixture(QStringLiteral("small.mdb"), QStringLiteral("commondb1.mdb"));
    ASSERT_TRUE(configure(ODBC_ADD_SYS_DSN, programList(database)));

    const struct {
        const char* key;
        QString value;
    } expected[] = {
        {"Driver", QString::fromLatin1(kDriver)},
        {"DBQ", database},
        {"Database", database},
        {"Description", QString()},
        {"FIL", QStringLiteral("MS Access")},
        {"UID", QString()},
    };
    for (const auto& e : expected)
        EXPECT_EQ(systemValue(e.key), e.value) << e.key;
    // Looks at the whole file, not one key, so the DLL name from the list cannot have landed
    // anywhere in it.
    EXPECT_FALSE(fileText(sandbox.odbcIni()).contains("ODBCJT32.DLL"));
    // Reading the table from another process shows that the written section really leads to the
    // driver and the database.
    EXPECT_EQ(isqlRows("select * from city"), 22);
}

// A hand-edited odbc.ini: the section is written as unixODBC reads it (every line it writes at
// its first column), and a leading byte-order mark is read as nothing and kept where it stood.
TEST(SetupLibrary, WritesItsSectionAsUnixOdbcReadsItAndKeepsAByteOrderMark)
{
    const QByteArray bom = "\xEF\xBB\xBF";
    // The end of the section in each case. The path stands under both DBQ and Database, and
    // replace() below fills in each %1.
    const QByteArray keys = "Database=%1\nDescription=\nFIL=MS Access\nUID=\n";
    // Keys already there keep their place and the blanks around '=', losing only the indentation:
    // "\tDBQ = /old/a.mdb" becomes "DBQ = " and the new path. Missing keys follow in a fixed
    // order, Driver before Database. Lines of other sections keep even their indentation.
    const struct {
        const char* name;
        QByteArray before;
        QByteArray after; // %1 the database
    } cases[] = {
        {"indented key", "[6693ddfc]\n  Driver = Microsoft Access Driver (*.mdb)\nDBQ=/old/a.mdb\n",
         "[6693ddfc]\nDriver = Microsoft Access Driver (*.mdb)\nDBQ=%1\n" + keys},
        {"indented header", "# kept\n\t[6693ddfc]\n\tDBQ = /old/a.mdb\n[next]\n  kept = as it was\n",
         "# kept\n[6693ddfc]\nDBQ = %1\nDriver=Microsoft Access Driver (*.mdb)\n" + keys
             + "[next]\n  kept = as it was\n"},
        {"byte-order mark, another section", bom + "[other]\nDriver=x\n",
         bom + "[other]\nDriver=x\n\n[6693ddfc]\nDriver=Microsoft Access Driver (*.mdb)\nDBQ=%1\n" + keys},
        {"byte-order mark, its own section",
         bom + "[6693ddfc]\nDriver=Microsoft Access Driver (*.mdb)\nDBQ=/old/a.mdb\n",
         bom + "[6693ddfc]\nDriver=Microsoft Access Driver (*.mdb)\nDBQ=%1\n" + keys},
    };
    OdbcSandbox sandbox; // one a process: unixODBC keeps the first folder it reads
    const QString database = sandbox.copyFixture(QStringLiteral("small.mdb"), QStringLiteral("commondb1.mdb"));
    for (const auto& c : cases) {
        writeText(sandbox.odbcIni(), c.before);
        ASSERT_TRUE(configure(ODBC_ADD_SYS_DSN, programList(database))) << c.name;
        // The whole text is compared, so a moved blank line or a lost mark fails the case.
        EXPECT_EQ(fileText(sandbox.odbcIni()), QByteArray(c.after).replace("%1", database.toUtf8())) << c.name;
    }
}

TEST(SetupLibrary, KeysMatchInAnyLetterCase)
{
    OdbcSandbox sandbox;
    const QString database = sandbox.copyFixture(QStringLiteral("small.mdb"), QStringLiteral("commondb1.mdb"));
    // The list has no Driver entry: the driver name passed with the request is enough for isql to
    // connect below.
    ASSERT_TRUE(
        configure(ODBC_ADD_SYS_DSN, attributeList({"dsn=6693ddfc", "dbq=" + database.toUtf8(), "fil=MS Access"})));
    EXPECT_EQ(systemValue("Database"), database);
    EXPECT_EQ(systemValue("FIL"), QStringLiteral("MS Access"));
    EXPECT_EQ(isqlRows("select * from block"), 371);
}

TEST(SetupLibrary, AddingAgainChangesTheOneSection)
{
    OdbcSandbox sandbox;
    const QString first = sandbox.copyFixture(QStringLiteral("small.mdb"), QStringLiteral("first/commondb1.mdb"));
    const QString second = sandbox.copyFixture(QStringLiteral("small.mdb"), QStringLiteral("second/commondb1.mdb"));
    ASSERT_TRUE(configure(ODBC_ADD_SYS_DSN, programList(first)));
    // The second list names only the source and the file. Database has to follow DBQ, or the two
    // keys would point to different files.
    ASSERT_TRUE(configure(ODBC_ADD_SYS_DSN, attributeList({"DSN=6693ddfc", "DBQ=" + second.toUtf8()})));
    EXPECT_EQ(sections(sandbox), 1);
    EXPECT_EQ(systemValue("DBQ"), second);
    EXPECT_EQ(systemValue("Database"), second);
    EXPECT_EQ(systemValue("FIL"), QStringLiteral("MS Access")) << "a key the list does not name stays";
}

// A writer killed between naming its new text and renaming it over the file leaves that text
// beside the file; the next writer, holding the lock, removes it, and nothing else.
TEST(SetupLibrary, AWriteRemovesTheNewTextAKilledWriterLeft)
{
    OdbcSandbox sandbox;
    const QString database = sandbox.copyFixture(QStringLiteral("small.mdb"), QStringLiteral("commondb1.mdb"));
    ASSERT_TRUE(configure(ODBC_ADD_SYS_DSN, programList(database)));
    const QDir folder(sandbox.path());
    // The name the library must recognise: a dot, the file's name, and 16 lower-case hexadecimal
    // digits.
    const QString left = QStringLiteral(".odbc.ini.0bfdc17e8ff8141b");
    // Each of these misses that form in one point: an editor's suffix, an upper-case digit,
    // another file's name, no leading dot. A looser match would delete files that belong to
    // someone else.
    const QStringList others{QStringLiteral(".odbc.ini.swp"), QStringLiteral(".odbc.ini.0bfdc17e8ff8141B"),
                             QStringLiteral(".odbcinst.ini.0bfdc17e8ff8141b"),
                             QStringLiteral("odbc.ini.0bfdc17e8ff8141b")};
    const QStringList written = others + QStringList{left};
    for (const QString& name : written)
        writeText(folder.filePath(name), "[6693ddfc]\n");
    ASSERT_TRUE(configure(ODBC_ADD_SYS_DSN, programList(database))) << "the same section again: no change to write";
    EXPECT_FALSE(folder.exists(left));
    for (const QString& name : others)
        EXPECT_TRUE(folder.exists(name)) << name.toStdString();
    EXPECT_EQ(sections(sandbox), 1);
}

TEST(SetupLibrary, ConfiguringChangesOnlyTheKeysGiven)
{
    OdbcSandbox sandbox;
    const QString first = sandbox.copyFixture(QStringLiteral("small.mdb"), QStringLiteral("commondb1.mdb"));
    // Unlike adding, configuring does not create a section; it fails when there is none.
    ASSERT_FALSE(configure(ODBC_CONFIG_SYS_DSN, attributeList({"DSN=6693ddfc", "DBQ=/nowhere.mdb"})))
        << "there is nothing to configure yet";
    ASSERT_TRUE(configure(ODBC_ADD_SYS_DSN, programList(first)));
    // The path need not lead to a file: it is stored as given and not opened here.
    ASSERT_TRUE(configure(ODBC_CONFIG_SYS_DSN, attributeList({"DSN=6693ddfc", "DBQ=/elsewhere/commondb1.mdb"})));
    EXPECT_EQ(systemValue("Database"), QStringLiteral("/elsewhere/commondb1.mdb"));
    EXPECT_EQ(systemValue("FIL"), QStringLiteral("MS Access"));
    EXPECT_EQ(systemValue("Driver"), QString::fromLatin1(kDriver));
    EXPECT_EQ(sections(sandbox), 1);
}

TEST(SetupLibrary, RefusesAListWithoutDataSourceOrFile)
{
    OdbcSandbox sandbox;
    // The two error codes tell the caller which part is at fault. The empty list lacks both and
    // reports the name, so that is checked before the file. A newline in the name would split the
    // section's header over two lines.
    const struct {
        const char* what;
        QByteArray list;
        DWORD error;
    } cases[] = {
        {"no DBQ", attributeList({"DSN=6693ddfc", "Driver=ODBCJT32.DLL", "FIL=MS Access"}),
         ODBC_ERROR_INVALID_KEYWORD_VALUE},
        {"empty DBQ", attributeList({"DSN=6693ddfc", "DBQ="}), ODBC_ERROR_INVALID_KEYWORD_VALUE},
        {"no DSN", attributeList({"DBQ=/opt/app/commondb1.mdb"}), ODBC_ERROR_INVALID_DSN},
        {"empty DSN", attributeList({"DSN=", "DBQ=/opt/app/commondb1.mdb"}), ODBC_ERROR_INVALID_DSN},
        {"a DSN with a newline", attributeList({"DSN=6693\nddfc", "DBQ=/opt/app/commondb1.mdb"}),
         ODBC_ERROR_INVALID_DSN},
        {"empty list", attributeList({}), ODBC_ERROR_INVALID_DSN},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(configure(ODBC_ADD_SYS_DSN, c.list)) << c.what;
        // Read before the file is looked at, while the error is still that of the refused request.
        EXPECT_EQ(installerError(), c.error) << c.what;
        EXPECT_EQ(sections(sandbox), 0) << c.what;
    }
}

TEST(SetupLibrary, WithoutASetupLibraryNothingIsWritten)
{
    OdbcSandbox sandbox(true, QString());
    const QString database = sandbox.copyFixture(QStringLiteral("small.mdb"), QStringLiteral("commondb1.mdb"));
    EXPECT_FALSE(configure(ODBC_ADD_SYS_DSN, programList(database)));
    // unixODBC does not write a section of its own when there is no library to call; the request
    // just fails.
    EXPECT_EQ(sections(sandbox), 0);
    EXPECT_EQ(systemValue("DBQ"), QStringLiteral("(absent)"));
}

TEST(SetupLibrary, RemovesTheDataSource)
{
    OdbcSandbox sandbox;
    const QString database = sandbox.copyFixture(QStringLiteral("small.mdb"), QStringLiteral("commondb1.mdb"));
    ASSERT_TRUE(configure(ODBC_ADD_SYS_DSN, programList(database)));
    ASSERT_EQ(sections(sandbox), 1);
    // The name alone is enough to remove a source; the file it points to need not be given.
    EXPECT_TRUE(configure(ODBC_REMOVE_SYS_DSN, attributeList({"DSN=6693ddfc"})));
    EXPECT_EQ(sections(sandbox), 0);
    EXPECT_EQ(systemValue("DBQ"), QStringLiteral("(absent)"));
    // With the section gone isql cannot connect and prints no row count.
    EXPECT_EQ(isqlRows("select * from city"), -1);
}

// A machine's odbc.ini as an administrator keeps it: comments, blanks around '=', the program's
// section between two others, with a key of the administrator's own.
const QByteArray kMachineFile = "# ODBC data sources of this machine\n"
                                "; edited by hand\n"
                                "\n"
                                "[Payroll]\n"
                                "Driver   = PostgreSQL Unicode\n"
                                "Servername = db.example.com\n"
                                "\n"
                                "[6693ddfc]\n"
                                "# the address program's data source\n"
                                "Driver = Microsoft Access Driver (*.mdb)\n"
                                "DBQ = /old/commondb1.mdb\n"
                                "ReadOnly = Yes\n"
                                "Database=/old/commondb1.mdb\n"
                                "\n"
                                "# kept for the reports\n"
                                "[Other]\n"
                                "Driver=SQLite3\n"
                                "Database="
    + QByteArray(1200, 'x') + "\n";

TEST(SetupLibrary, ChangesOnlyItsOwnLinesOfTheFile)
{
    OdbcSandbox sandbox;
    const QByteArray database =
        sandbox.copyFixture(QStringLiteral("small.mdb"), QStringLiteral("commondb1.mdb")).toUtf8();
    // DBQ keeps the blanks around its '=' and Database its lack of them. The three missing keys go
    // right after Database, the section's last key, and not after the blank line, where they would
    // stand below the next section's comment.
    const QByteArray added =
        QByteArray(kMachineFile)
            .replace("DBQ = /old/commondb1.mdb", "DBQ = " + database)
            .replace("Database=/old/commondb1.mdb\n", "Database=" + database + "\nDescription=\nFIL=MS Access\nUID=\n");
    // Cuts from the header up to "# kept": the comment inside the section and the blank line after
    // it go too, while the comment directly above [Other] stays.
    const QByteArray removed = QByteArray(kMachineFile)
                                   .remove(kMachineFile.indexOf("[6693ddfc]"),
                                           kMachineFile.indexOf("# kept") - kMachineFile.indexOf("[6693ddfc]"));
    // The old text ends without a newline, so one must be added first; otherwise the new header
    // would be glued to the last value. A blank line then sets the new section apart.
    const QByteArray appended =
        "[Payroll]\nDriver=PostgreSQL Unicode\n\n[6693ddfc]\nDriver=Microsoft Access Driver (*.mdb)\nDBQ=" + database
        + "\nDatabase=" + database + "\nDescription=\nFIL=MS Access\nUID=\n";
    // In the case with two sections the first is already up to date, so a changed file could only
    // mean that the second, with its own path, had been touched.
    const struct {
        const char* what;
        QByteArray before;
        WORD request;
        QByteArray after;
    } cases[] = {
        {"replaced in place", kMachineFile, ODBC_ADD_SYS_DSN, added},
        {"added again: nothing changes", added, ODBC_ADD_SYS_DSN, added},
        {"a second section of the name is someone else's and stays whole",
         added + "\n[6693DDFC]\nDriver=Microsoft Access Driver (*.mdb)\nDBQ=/elsewhere.mdb\n", ODBC_ADD_SYS_DSN,
         added + "\n[6693DDFC]\nDriver=Microsoft Access Driver (*.mdb)\nDBQ=/elsewhere.mdb\n"},
        {"appended, the last line completed", "[Payroll]\nDriver=PostgreSQL Unicode", ODBC_ADD_SYS_DSN, appended},
        {"removed, the comment of the next section kept", kMachineFile, ODBC_REMOVE_SYS_DSN, removed},
    };
    for (const auto& c : cases) {
        // Each case starts from its own text, so the result of one does not carry over into the
        // next.
        writeText(sandbox.odbcIni(), c.before);
        const QByteArray list = c.request == ODBC_REMOVE_SYS_DSN ? attributeList({"DSN=6693ddfc"})
                                                                 : programList(QString::fromUtf8(database));
        EXPECT_TRUE(configure(c.request, list)) << c.what;
        EXPECT_EQ(fileText(sandbox.odbcIni()).toStdString(), c.after.toStdString()) << c.what;
    }
    writeText(sandbox.odbcIni(), kMachineFile);
    ASSERT_TRUE(configure(ODBC_ADD_SYS_DSN, programList(QString::fromUtf8(database))));
    // After the byte comparison, the file is read the way it is used: the administrator's key is
    // still found, and the source opens in spite of the comments, the blanks and the value of 1200
    // bytes further down.
    EXPECT_EQ(systemValue("ReadOnly"), QStringLiteral("Yes"));
    EXPECT_EQ(isqlRows("select * from city"), 22);
}

TEST(SetupLibrary, KeepsTheFilesModeAndOwner)
{
    OdbcSandbox sandbox;
    writeText(sandbox.odbcIni(), kMachineFile);
    const QByteArray path = sandbox.odbcIni().toUtf8();
    // A mode narrower than the usual 0644, so a replacement left with default permissions would
    // show.
    ASSERT_EQ(chmod(path.constData(), 0640), 0);
    // Only root can give the file to someone else; anyone else keeps the owner by rewriting
    // his own file.
    if (geteuid() == 0) {
        // Owner and group 1 differ from the root process that writes, so they survive only if the
        // library sets them on the new file.
        ASSERT_EQ(chown(path.constData(), 1, 1), 0);
    }
    struct stat before {};
    ASSERT_EQ(stat(path.constData(), &before), 0);
    ASSERT_TRUE(configure(ODBC_ADD_SYS_DSN, programList(QStringLiteral("/opt/app/commondb1.mdb"))));
    struct stat after {};
    ASSERT_EQ(stat(path.constData(), &after), 0);
    // The old file still exists while the new one is written, so their inode numbers must differ.
    // Because the file is replaced, its mode and owner do not carry over by themselves, which the
    // next three checks are about.
    EXPECT_NE(after.st_ino, before.st_ino) << "written as a new file";
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    // Hidden files are listed as well, since the name of a leftover new text begins with a dot.
    EXPECT_EQ(QDir(sandbox.path()).entryList(QDir::Files | QDir::Hidden).join(' '),
              QStringLiteral("odbc.ini odbcinst.ini"))
        << "nothing else is left in the folder";
}

TEST(SetupLibrary, WritesALinkedFileAtItsTargetAndLeavesOtherKindsAlone)
{
    OdbcSandbox sandbox;
    QDir(sandbox.path()).mkpath(QStringLiteral("shared"));
    const QString target = sandbox.file(QStringLiteral("shared/odbc.ini"));
    writeText(target, kMachineFile);
    // The relative target is resolved from the folder of the link, which is the sandbox.
    ASSERT_TRUE(QFile::link(QStringLiteral("shared/odbc.ini"), sandbox.odbcIni()));
    ASSERT_TRUE(configure(ODBC_ADD_SYS_DSN, programList(QStringLiteral("/opt/app/commondb1.mdb"))));
    // Renaming the new text over the link's own path would turn the link into a plain file and
    // leave the target with its old contents.
    EXPECT_TRUE(QFileInfo(sandbox.odbcIni()).isSymLink());
    EXPECT_TRUE(fileText(target).contains("DBQ = /opt/app/commondb1.mdb\n"));
    EXPECT_TRUE(fileText(target).startsWith("# ODBC data sources of this machine\n"));
    // Removes the link and not its target, which frees the path for the kinds below.
    QFile::remove(sandbox.odbcIni());

    const QByteArray path = sandbox.odbcIni().toUtf8();
    // None of these is a regular file to replace. Renaming over the link or the FIFO would destroy
    // it, and a plain blocking open of the FIFO would wait for a partner instead of failing.
    const struct {
        const char* what;
        std::function<bool()> make;
    } kinds[] = {
        {"a dangling link", [&] { return symlink("missing/odbc.ini", path.constData()) == 0; }},
        {"a folder", [&] { return mkdir(path.constData(), 0755) == 0; }},
        {"a FIFO", [&] { return mkfifo(path.constData(), 0644) == 0; }},
    };
    for (const auto& kind : kinds) {
        ASSERT_TRUE(kind.make()) << kind.what;
        struct stat before {};
        // lstat describes the link itself; stat would follow it and fail on the missing target.
        lstat(path.constData(), &before);
        EXPECT_FALSE(configure(ODBC_ADD_SYS_DSN, programList(QStringLiteral("/opt/app/commondb1.mdb")))) << kind.what;
        EXPECT_EQ(installerError(), DWORD(ODBC_ERROR_WRITING_SYSINFO_FAILED)) << kind.what;
        struct stat after {};
        lstat(path.constData(), &after);
        EXPECT_EQ(after.st_mode, before.st_mode) << kind.what;
        EXPECT_EQ(after.st_ino, before.st_ino) << kind.what;
        // Writing through the dangling link must not create what it points to either.
        EXPECT_FALSE(QFileInfo::exists(sandbox.file(QStringLiteral("missing")))) << kind.what;
        // remove() takes away an empty folder as well as a file, so one call clears the path after
        // each kind.
        ASSERT_EQ(remove(path.constData()), 0) << kind.what;
    }
}

// unixODBC reads a line in pieces of 999 bytes: "Database=" and a path of 990 bytes is the
// longest line it reads whole.
TEST(SetupLibrary, RefusesValuesThatWouldNotStayOneLine)
{
    OdbcSandbox sandbox;
    // '/' and 989 letters make 990 bytes; with the 9 of "Database=" the line has 999. One more
    // letter makes 1000 and is refused. The same path under "DBQ=" is shorter by 5, so the
    // Database line sets the limit.
    const QByteArray longest = '/' + QByteArray(989, 'p');
    // A newline in a value would let the rest of it stand as lines of their own, here even a
    // section [Injected]. The NUL case gives its length, 26, because the literal would otherwise
    // end at the NUL; in the list that NUL ends the entry at "DBQ=/opt/a" and leaves
    // "b/commondb1.mdb", which has no '='.
    const struct {
        const char* what;
        QByteArray list;
        bool written;
    } cases[] = {
        {"the longest line", attributeList({"DSN=6693ddfc", "DBQ=" + longest}), true},
        {"one byte more", attributeList({"DSN=6693ddfc", "DBQ=" + longest + 'p'}), false},
        {"a folder with a newline", attributeList({"DSN=6693ddfc", "DBQ=/opt/a\n[Injected]\nDriver=x/commondb1.mdb"}),
         false},
        {"a carriage return", attributeList({"DSN=6693ddfc", "DBQ=/opt/a\rb/commondb1.mdb"}), false},
        {"a newline in another value",
         attributeList({"DSN=6693ddfc", "DBQ=/opt/commondb1.mdb", "Description=two\nlines"}), false},
        {"a NUL inside the path", attributeList({"DSN=6693ddfc", QByteArray("DBQ=/opt/a\0b/commondb1.mdb", 26)}),
         false},
    };
    for (const auto& c : cases) {
        writeText(sandbox.odbcIni(), kMachineFile);
        EXPECT_EQ(bool(configure(ODBC_ADD_SYS_DSN, c.list)), c.written) << c.what;
        if (c.written) {
            // Read back through unixODBC, which shows that a line of the full 999 bytes arrives
            // whole; the 1024-byte buffer in systemValue has room for it.
            EXPECT_EQ(systemValue("Database"), QString::fromUtf8(longest)) << c.what;
        } else {
            EXPECT_EQ(installerError(), DWORD(ODBC_ERROR_INVALID_KEYWORD_VALUE)) << c.what;
            // A refused list leaves the file as it was, byte for byte, with no key changed even
            // when only a later entry is bad.
            EXPECT_EQ(fileText(sandbox.odbcIni()), kMachineFile) << c.what;
        }
    }
}

} // namespace
