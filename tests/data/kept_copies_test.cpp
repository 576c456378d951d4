// The table copies kept between starts: a start on an unchanged file reads every list from them
// and starts no table reader; a file changed in any way, a driver library changed, a kept file
// damaged, is never served from what was kept, and none of it shows.
#include "data/connection.h"
#include "data/lookups.h"
#include "data/reference_tables.h"
#include "platform/db/TDatabase.h"
#include "platform/db/TDatabase_impl.h"
#include "platform/db/TQuery.h"
#include "platform/db/TStringField.h"
#include "platform/db/database_error.h"
#include "platform/db/reader_head_start.h"
#include "support/declared_query.h"
#include "support/fixtures.h"
#include "support/message_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::DeclaredQuery;

// Everything a start shows of the file: each list, names and order, and every name of the
// district and road tables in the order their copies store them.
struct Lists {
    QStringList cities;
    std::map<QString, QStringList> districts; // by city
    std::map<QString, QStringList> roads; // by city, '/', district
    QStringList everyDistrict;
    QStringList everyRoad;
    bool operator==(const Lists&) const = default;
};

// A name list in list order, as the window shows it: the places the copy keeps decide.
QStringList inListOrder(const reference::ReadNames& read)
{
    EXPECT_FALSE(read.failure);
    std::vector<std::pair<qint64, QString>> ordered;
    for (qsizetype i = 0; i < read.names.size(); ++i)
        ordered.emplace_back(i < qsizetype(read.positions.size()) ? read.positions[std::size_t(i)] : i, read.names[i]);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList names;
    for (const auto& [position, name] : ordered)
        names << name;
    return names;
}

QStringList everyName(const reference::Lookup& lookup)
{
    QStringList names;
    qint64 after = 0;
    for (;;) {
        const QStringList page = reference::readEveryName(QStringLiteral("DB1"), lookup, after, 4096);
        names += page;
        if (page.size() < 4096)
            return names;
    }
}

// One start's connection and its three lookups.
struct Start {
    db::TDatabase database{QStringLiteral("DB1")};
    DeclaredQuery cities{QStringLiteral("Qy1"), reference::kCityFields};
    DeclaredQuery districts{QStringLiteral("Qy2"), reference::kDistrictFields};
    DeclaredQuery roads{QStringLiteral("Qy3"), reference::kRoadFields};

    Start(const QByteArray& folder, const reference::Registration& registration)
    {
        reference::connectDatabase(database, folder, registration);
    }
    bool readerStarted() { return db::detail::DatabaseInternals::of(database).reader != nullptr; }

    Lists read(bool eachDistrictsRoads = true)
    {
        Lists lists;
        lists.cities = inListOrder(reference::lookUpCities(cities.query));
        for (const QString& city : lists.cities) {
            const QStringList inCity = inListOrder(reference::lookUpDistricts(districts.query, city));
            lists.districts[city] = inCity;
            if (!eachDistrictsRoads)
                continue;
            for (const QString& district : inCity)
                lists.roads[city + '/' + district] = inListOrder(reference::lookUpRoads(roads.query, city, district));
        }
        lists.everyDistrict = everyName(reference::kEveryDistrict);
        lists.everyRoad = everyName(reference::kEveryRoad);
        return lists;
    }
};

QString mode(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("missing");
    return QString::number(status.st_mode & 07777, 8);
}

class KeptCopiesTest : public ::testing::Test {
protected:
    KeptCopiesTest()
    {
        qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
        EXPECT_TRUE(QDir().mkpath(QString::fromUtf8(folder)));
        registration = reference::registerDataSource(folder);
        EXPECT_EQ(registration.failure, QString());
    }

    QString databaseFile() const { return QString::fromUtf8(folder) + QStringLiteral("/commondb1.mdb"); }
    QString store() const { return cache.filePath(QStringLiteral("project1")); }

    // The fixture put in place as another file (another inode), as an update would.
    void replaceBy(const char* fixture) const
    {
        const QString next = databaseFile() + QStringLiteral(".next");
        QFile::remove(next);
        ASSERT_TRUE(QFile::copy(testsupport::fixture(QString::fromLatin1(fixture)), next));
        QFile(next).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(databaseFile()).constData()), 0);
    }

    // The fixture's bytes written over the file's in place, its times put back as they were.
    void overwriteInPlace(const char* fixture) const
    {
        QFile from(testsupport::fixture(QString::fromLatin1(fixture)));
        ASSERT_TRUE(from.open(QIODevice::ReadOnly));
        const QByteArray bytes = from.readAll();
        const QByteArray path = QFile::encodeName(databaseFile());
        struct stat before {};
        ASSERT_EQ(::stat(path.constData(), &before), 0);
        ASSERT_EQ(qint64(before.st_size), bytes.size()) << "the fixtures are to be of one size";
        const int fd = ::open(path.constData(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.constData(), std::size_t(bytes.size()), 0), ssize_t(bytes.size()));
        ::close(fd);
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
        struct stat after {};
        ASSERT_EQ(::stat(path.constData(), &after), 0);
        ASSERT_EQ(after.st_size, before.st_size);
        ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        ASSERT_EQ(after.st_ino, before.st_ino);
    }

    // One start: its lists, and whether it needed a table reader for any of them.
    Lists start(bool& readerStarted, bool eachDistrictsRoads = true)
    {
        Start started(folder, registration);
        Lists lists = started.read(eachDistrictsRoads);
        readerStarted = started.readerStarted();
        return lists;
    }

    // What a start reads of the file as it is now, kept copies or none.
    Lists freshStart(bool eachDistrictsRoads = true)
    {
        QTemporaryDir empty;
        qputenv("XDG_CACHE_HOME", empty.path().toUtf8());
        bool readerStarted = false;
        Lists lists = start(readerStarted, eachDistrictsRoads);
        EXPECT_TRUE(readerStarted);
        qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
        return lists;
    }

    // The kept files, by size, largest first: the road table's copy comes first.
    QStringList keptFiles() const
    {
        return QDir(store()).entryList(QDir::Files | QDir::System | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                                       QDir::Size);
    }

    testsupport::OdbcSandbox sandbox;
    QTemporaryDir cache;
    QByteArray folder = sandbox.file(QStringLiteral("program")).toUtf8();
    reference::Registration registration;
};

TEST_F(KeptCopiesTest, TheSecondStartReadsEveryListFromTheKeptCopiesAndStartsNoReader)
{
    replaceBy("commondb1.mdb");
    bool firstReader = false, secondReader = true;
    const Lists first = start(firstReader);
    EXPECT_TRUE(firstReader);
    ASSERT_EQ(first.cities.size(), 22);
    ASSERT_EQ(first.everyDistrict.size(), 371);
    ASSERT_EQ(first.everyRoad.size(), 43520);

    testsupport::MessageLog log;
    const Lists second = start(secondReader);
    EXPECT_FALSE(secondReader);
    EXPECT_TRUE(second == first);
    EXPECT_EQ(log.count("project1", QtWarningMsg), 0);

    // The user's alone, each written whole: no temporary file is left.
    EXPECT_EQ(mode(store()), QStringLiteral("700"));
    const QStringList kept = keptFiles();
    // The catalog, and three tables' descriptions and images.
    EXPECT_EQ(kept.size(), 7) << kept.join(' ').toStdString();
    for (const QString& name : kept) {
        EXPECT_FALSE(name.startsWith('.')) << name.toStdString();
        EXPECT_EQ(mode(store() + '/' + name), QStringLiteral("600")) << name.toStdString();
    }
}

// The reader of a start without kept copies ends once the lookup tables are in: it would hold its
// memory for the rest of the session.
TEST_F(KeptCopiesTest, TheReaderEndsOnceTheLookupTablesAreIn)
{
    replaceBy("small.mdb");
    testsupport::MessageLog log;
    Start started(folder, registration);
    const db::detail::ReaderClient* client = db::detail::DatabaseInternals::of(started.database).reader.get();
    ASSERT_NE(client, nullptr);
    const pid_t pid = client->readerProcess();
    ASSERT_GT(pid, 0);
    started.database.copyAhead(reference::kLookupTables);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.database.hasCopy(reference::kRoadTable); }, 60000));
    EXPECT_EQ(client->readerProcess(), -1);
    errno = 0;
    EXPECT_TRUE(::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD) << "reaped";
    EXPECT_EQ(inListOrder(reference::lookUpCities(started.cities.query)).size(), 22);
    EXPECT_EQ(log.count("project1", QtWarningMsg), 0);
}

// However the file changed, the start after it reads it through the reader, and shows what it
// holds now.
enum class Change { SameSizeAndTimesKept, ReplacedByAnotherFile, RewrittenWithTheSameBytes, DriverLibraryCopied };

void PrintTo(Change change, std::ostream* os)
{
    switch (change) {
    case Change::SameSizeAndTimesKept:
        *os << "same size and times kept";
        break;
    case Change::ReplacedByAnotherFile:
        *os << "replaced by another file";
        break;
    case Change::RewrittenWithTheSameBytes:
        *os << "rewritten with the same bytes";
        break;
    case Change::DriverLibraryCopied:
        *os << "driver library copied";
        break;
    }
}

class ChangedFileTest : public KeptCopiesTest, public ::testing::WithParamInterface<Change> {
protected:
    // The driver's section of the sandbox's odbcinst.ini made to name a copy of its library.
    void copyTheDriverLibrary() const
    {
        QFile ini(sandbox.file(QStringLiteral("odbcinst.ini")));
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        QStringList lines = QString::fromUtf8(ini.readAll()).split('\n');
        ini.close();
        bool named = false;
        for (QString& line : lines) {
            if (!line.startsWith(QLatin1String("Driver=")))
                continue;
            const QString library = line.mid(7);
            const QString copy = sandbox.file(QFileInfo(library).fileName());
            ASSERT_TRUE(QFile::copy(library, copy)) << library.toStdString();
            line = QStringLiteral("Driver=") + copy;
            named = true;
        }
        ASSERT_TRUE(named);
        QFile next(ini.fileName() + QStringLiteral(".next"));
        ASSERT_TRUE(next.open(QIODevice::WriteOnly));
        next.write(lines.join('\n').toUtf8());
        next.close();
        ASSERT_EQ(
            ::rename(QFile::encodeName(next.fileName()).constData(), QFile::encodeName(ini.fileName()).constData()), 0);
    }

    void change(Change how) const
    {
        switch (how) {
        case Change::SameSizeAndTimesKept:
            overwriteInPlace("edge-values.mdb");
            return;
        case Change::ReplacedByAnotherFile:
            replaceBy("commondb1.mdb");
            return;
        case Change::RewrittenWithTheSameBytes:
            overwriteInPlace("small.mdb");
            return;
        case Change::DriverLibraryCopied:
            copyTheDriverLibrary();
            return;
        }
    }
};

TEST_P(ChangedFileTest, IsNeverServedFromWhatWasKept)
{
    replaceBy("small.mdb");
    bool readerStarted = false;
    const Lists before = start(readerStarted, false);
    ASSERT_TRUE(readerStarted);
    change(GetParam());
    testsupport::MessageLog log;
    const Lists after = start(readerStarted, false);
    const Lists now = freshStart(false);
    EXPECT_TRUE(after == now);
    const bool sameContents = GetParam() == Change::RewrittenWithTheSameBytes;
    // The same bytes are the same file; anything else is read anew.
    EXPECT_EQ(readerStarted, !sameContents);
    if (GetParam() != Change::DriverLibraryCopied && !sameContents) {
        EXPECT_FALSE(now == before) << "the change is to show in the lists";
    }
    EXPECT_EQ(log.count("project1", QtWarningMsg), 0);
    // What the new reading kept serves the next start.
    EXPECT_TRUE(start(readerStarted, false) == now);
    EXPECT_FALSE(readerStarted);
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedFileTest,
                         ::testing::Values(Change::SameSizeAndTimesKept, Change::ReplacedByAnotherFile,
                                           Change::RewrittenWithTheSameBytes, Change::DriverLibraryCopied));

// A table first needed after the file changed under the running connection comes from the file
// as it is then; the copies already taken stay.
TEST_F(KeptCopiesTest, AFileChangedWhileConnectedIsReadAsItIsThen)
{
    replaceBy("small.mdb");
    bool readerStarted = false;
    const Lists small = start(readerStarted, false);
    const Lists edge = [&] {
        overwriteInPlace("edge-values.mdb");
        Lists lists = freshStart(false);
        overwriteInPlace("small.mdb");
        return lists;
    }();
    ASSERT_FALSE(edge.everyRoad == small.everyRoad);

    Start started(folder, registration);
    // The city table was taken at the connection, from the kept copies.
    ASSERT_TRUE(started.database.hasCopy(reference::kCityTable));
    EXPECT_FALSE(started.readerStarted());
    overwriteInPlace("edge-values.mdb");
    EXPECT_EQ(inListOrder(reference::lookUpCities(started.cities.query)), small.cities);
    EXPECT_EQ(everyName(reference::kEveryDistrict), edge.everyDistrict);
    EXPECT_EQ(everyName(reference::kEveryRoad), edge.everyRoad);
    EXPECT_TRUE(started.readerStarted());
}

// A kept file that fails a check is not used, is replaced by the next copy from the reader, and
// is told in one warning of the engine's, never to the clerk.
enum class Damage {
    CutShort,
    OneByteFlipped,
    ASymbolicLink,
    AFolder,
    OpenToOthers,
    SomeoneElses,
    CatalogByteFlipped,
    DescriptionByteFlipped,
    ImageMissing,
};

void PrintTo(Damage damage, std::ostream* os)
{
    switch (damage) {
    case Damage::CutShort:
        *os << "cut short";
        break;
    case Damage::OneByteFlipped:
        *os << "one byte flipped";
        break;
    case Damage::ASymbolicLink:
        *os << "a symbolic link";
        break;
    case Damage::AFolder:
        *os << "a folder";
        break;
    case Damage::OpenToOthers:
        *os << "open to others";
        break;
    case Damage::SomeoneElses:
        *os << "someone else's";
        break;
    case Damage::CatalogByteFlipped:
        *os << "catalog byte flipped";
        break;
    case Damage::DescriptionByteFlipped:
        *os << "description byte flipped";
        break;
    case Damage::ImageMissing:
        *os << "image missing";
        break;
    }
}

class DamagedKeptFileTest : public KeptCopiesTest, public ::testing::WithParamInterface<Damage> {
protected:
    static void flipByteAt(const QString& path, qint64 offset)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(offset));
        char byte = 0;
        ASSERT_TRUE(file.getChar(&byte));
        ASSERT_TRUE(file.seek(offset));
        ASSERT_TRUE(file.putChar(char(byte ^ 0x20)));
    }

    void damage(const QString& path, Damage how) const
    {
        const QByteArray name = QFile::encodeName(path);
        switch (how) {
        case Damage::CutShort:
            ASSERT_EQ(::truncate(name.constData(), QFileInfo(path).size() / 2), 0);
            return;
        case Damage::OneByteFlipped:
        case Damage::CatalogByteFlipped:
        case Damage::DescriptionByteFlipped:
            flipByteAt(path, QFileInfo(path).size() - 7);
            return;
        case Damage::ImageMissing:
            ASSERT_TRUE(QFile::remove(path));
            return;
        case Damage::ASymbolicLink: {
            // Its very contents, through a link: a link is never followed.
            const QString elsewhere = cache.filePath(QStringLiteral("elsewhere"));
            ASSERT_TRUE(QFile::rename(path, elsewhere));
            ASSERT_TRUE(QFile::link(elsewhere, path));
            return;
        }
        case Damage::AFolder:
            ASSERT_TRUE(QFile::remove(path));
            ASSERT_TRUE(QDir().mkdir(path));
            return;
        case Damage::OpenToOthers:
            ASSERT_EQ(::chmod(name.constData(), 0644), 0);
            return;
        case Damage::SomeoneElses:
            ASSERT_EQ(::chown(name.constData(), 65534, 65534), 0);
            return;
        }
    }
};

TEST_P(DamagedKeptFileTest, IsIgnoredAndKeptAnew)
{
    replaceBy("small.mdb");
    bool readerStarted = false;
    const Lists first = start(readerStarted);
    const QStringList kept = keptFiles();
    ASSERT_EQ(kept.size(), 7);
    if (GetParam() == Damage::SomeoneElses && ::geteuid() != 0)
        GTEST_SKIP() << "only root gives a file away";
    // The road table's image is the largest kept file; the catalog is the description without an image.
    const QString roadImage = store() + '/' + kept.first();
    ASSERT_TRUE(roadImage.endsWith(QLatin1String(".db")));
    QString catalog;
    for (const QString& name : kept)
        if (!name.endsWith(QLatin1String(".db")) && !kept.contains(name + QStringLiteral(".db")))
            catalog = store() + '/' + name;
    ASSERT_FALSE(catalog.isEmpty());
    const QString damaged = GetParam() == Damage::CatalogByteFlipped ? catalog
        : GetParam() == Damage::DescriptionByteFlipped               ? roadImage.chopped(3)
                                                                     : roadImage;
    damage(damaged, GetParam());

    testsupport::MessageLog log;
    const Lists second = start(readerStarted);
    EXPECT_TRUE(second == first);
    EXPECT_TRUE(readerStarted);
    const QStringList warnings = log.texts("project1.db", QtWarningMsg);
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings.front().startsWith(QStringLiteral("a kept table copy is not used: ")))
        << warnings.front().toStdString();
    EXPECT_EQ(log.count("project1", QtWarningMsg), 1);

    // Kept anew, whole: the next start needs no reader.
    EXPECT_EQ(mode(damaged), QStringLiteral("600"));
    EXPECT_TRUE(start(readerStarted) == first);
    EXPECT_FALSE(readerStarted);
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedKeptFileTest,
                         ::testing::Values(Damage::CutShort, Damage::OneByteFlipped, Damage::ASymbolicLink,
                                           Damage::AFolder, Damage::OpenToOthers, Damage::SomeoneElses,
                                           Damage::CatalogByteFlipped, Damage::DescriptionByteFlipped,
                                           Damage::ImageMissing));

// A cache folder that cannot be used changes nothing the clerk sees: every start reads through
// the reader, as without kept copies, and nothing is written.
enum class Unusable { CacheHomeIsAFile, StoreIsAFile, StoreIsALink };

void PrintTo(Unusable unusable, std::ostream* os)
{
    *os << (unusable == Unusable::CacheHomeIsAFile   ? "cache home is a file"
                : unusable == Unusable::StoreIsAFile ? "store is a file"
                                                     : "store is a link");
}

class UnusableCacheTest : public KeptCopiesTest, public ::testing::WithParamInterface<Unusable> {};

TEST_P(UnusableCacheTest, ChangesNothingVisible)
{
    replaceBy("small.mdb");
    const QString target = cache.filePath(QStringLiteral("target"));
    switch (GetParam()) {
    case Unusable::CacheHomeIsAFile: {
        QFile file(cache.filePath(QStringLiteral("home")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(file.fileName()));
        break;
    }
    case Unusable::StoreIsAFile:
        ASSERT_TRUE(QFile(store()).open(QIODevice::WriteOnly));
        break;
    case Unusable::StoreIsALink:
        ASSERT_TRUE(QDir().mkdir(target));
        ASSERT_TRUE(QFile::link(target, store()));
        break;
    }
    testsupport::MessageLog log;
    bool readerStarted = false;
    const Lists first = start(readerStarted, false);
    EXPECT_TRUE(readerStarted);
    const Lists second = start(readerStarted, false);
    EXPECT_TRUE(readerStarted);
    EXPECT_TRUE(second == first);
    EXPECT_EQ(first.cities.size(), 22);
    EXPECT_EQ(log.count("project1", QtWarningMsg), 0);
    EXPECT_TRUE(QDir(target).isEmpty());
    EXPECT_EQ(QFileInfo(cache.filePath(QStringLiteral("home"))).size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Folders, UnusableCacheTest,
                         ::testing::Values(Unusable::CacheHomeIsAFile, Unusable::StoreIsAFile, Unusable::StoreIsALink));

// Under a file size limit (ulimit -f) a write past it would end the program: what does not fit
// is not kept, and the rest serves the next start.
TEST_F(KeptCopiesTest, AFileSizeLimitKeepsWhatFitsAndEndsNothing)
{
    replaceBy("small.mdb");
    constexpr rlim_t kLimit = 64 * 1024;
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    limited.rlim_cur = kLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool readerStarted = false;
    const Lists first = start(readerStarted);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    const QStringList kept = keptFiles();
    EXPECT_EQ(kept.size(), 5) << "the catalog, the cities and the districts";
    for (const QString& name : kept)
        EXPECT_LE(QFileInfo(store() + '/' + name).size(), qint64(kLimit)) << name.toStdString();
    const Lists second = start(readerStarted);
    EXPECT_TRUE(readerStarted) << "for the roads";
    EXPECT_TRUE(second == first);
}

// The folder keeps the copies of the last few files only.
TEST_F(KeptCopiesTest, KeepsTheCopiesOfTheLastFewFilesOnly)
{
    const char* const files[] = {"small.mdb", "edge-values.mdb", "variant-schema.mdb", "commondb1.mdb",
                                 "empty-city.mdb"};
    std::set<QString> digests;
    for (const char* file : files) {
        replaceBy(file);
        Start started(folder, registration);
        for (const QString& table : reference::kLookupTables) {
            db::TQuery query(QStringLiteral("Qy9"), QStringLiteral("DB1"));
            query.setSql(QStringLiteral("select * from ") + table);
            query.open();
        }
        for (const QString& name : keptFiles())
            digests.insert(name.left(64));
    }
    EXPECT_EQ(digests.size(), std::size(files));
    std::set<QString> left;
    for (const QString& name : keptFiles())
        left.insert(name.left(64));
    EXPECT_EQ(left.size(), 3u);
    EXPECT_LE(keptFiles().size(), 3 * 7);
    // The last file's copies are among them, whole.
    bool readerStarted = true;
    start(readerStarted, false);
    EXPECT_FALSE(readerStarted);
    // And the first file's are gone.
    replaceBy("small.mdb");
    start(readerStarted, false);
    EXPECT_TRUE(readerStarted);
}

// The start of the program needs no reader ahead when the kept copies hold the catalog and every
// lookup table of the file.
TEST_F(KeptCopiesTest, TheHeadStartStartsNoReaderWhenEveryLookupTableIsKept)
{
    replaceBy("small.mdb");
    {
        const db::ReaderHeadStart cold = reference::startReaderAhead(folder);
        EXPECT_NE(db::ReaderHeadStart::waitingReader(), -1);
    }
    bool readerStarted = false;
    start(readerStarted, false);
    {
        const db::ReaderHeadStart warm = reference::startReaderAhead(folder);
        EXPECT_EQ(db::ReaderHeadStart::waitingReader(), -1);
    }
    // One table not kept: the reader is started ahead for it.
    ASSERT_TRUE(QFile::remove(store() + '/' + keptFiles().first()));
    const db::ReaderHeadStart partial = reference::startReaderAhead(folder);
    EXPECT_NE(db::ReaderHeadStart::waitingReader(), -1);
}

} // namespace

namespace {

// A kept image changed by someone else after a connection attached it: the connection reads the
// file it checked, page by page, never mapped. A file replaced by another one changes nothing it
// shows; one cut short or written over in place gives a lookup either the right names or an
// engine error, and never ends the program (as a mapping cut short would, with SIGBUS).
enum class LaterChange { CutToHalf, CutToNothing, WrittenOverInPlace, ReplacedByAnotherFile };

void PrintTo(LaterChange change, std::ostream* os)
{
    switch (change) {
    case LaterChange::CutToHalf:
        *os << "cut to half";
        break;
    case LaterChange::CutToNothing:
        *os << "cut to nothing";
        break;
    case LaterChange::WrittenOverInPlace:
        *os << "written over in place";
        break;
    case LaterChange::ReplacedByAnotherFile:
        *os << "replaced by another file";
        break;
    }
}

class KeptImageChangedWhileAttachedTest : public KeptCopiesTest, public ::testing::WithParamInterface<LaterChange> {
protected:
    static void change(const QString& path, LaterChange how)
    {
        const QByteArray name = QFile::encodeName(path);
        const qint64 size = QFileInfo(path).size();
        const QByteArray junk(size, char(0xA5));
        switch (how) {
        case LaterChange::CutToHalf:
            ASSERT_EQ(::truncate(name.constData(), size / 2), 0);
            return;
        case LaterChange::CutToNothing:
            ASSERT_EQ(::truncate(name.constData(), 0), 0);
            return;
        case LaterChange::WrittenOverInPlace: {
            const int fd = ::open(name.constData(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, junk.constData(), std::size_t(junk.size()), 0), ssize_t(junk.size()));
            ::close(fd);
            return;
        }
        case LaterChange::ReplacedByAnotherFile: {
            QFile next(path + QStringLiteral(".next"));
            ASSERT_TRUE(next.open(QIODevice::WriteOnly));
            next.write(junk);
            next.close();
            ASSERT_EQ(::rename(QFile::encodeName(next.fileName()).constData(), name.constData()), 0);
            return;
        }
        }
    }
};

TEST_P(KeptImageChangedWhileAttachedTest, GivesTheRightNamesOrAnEngineErrorAndEndsNothing)
{
    replaceBy("commondb1.mdb");
    bool readerStarted = false;
    const Lists first = start(readerStarted);
    ASSERT_TRUE(readerStarted);

    Start started(folder, registration);
    const QString firstCity = first.cities.front();
    const QString firstDistrict = first.districts.at(firstCity).front();
    // The road table is attached by its first lookup, from the kept copies.
    EXPECT_EQ(inListOrder(reference::lookUpRoads(started.roads.query, firstCity, firstDistrict)),
              first.roads.at(firstCity + '/' + firstDistrict));
    ASSERT_FALSE(started.readerStarted());
    const QString roadImage = store() + '/' + keptFiles().first();
    ASSERT_TRUE(roadImage.endsWith(QLatin1String(".db")));
    change(roadImage, GetParam());

    int right = 0, failed = 0;
    for (const auto& [place, roads] : first.roads) {
        const QString city = place.section('/', 0, 0);
        const QString district = place.section('/', 1);
        try {
            const reference::ReadNames read = reference::lookUpRoads(started.roads.query, city, district);
            if (read.failure)
                std::rethrow_exception(read.failure);
            EXPECT_EQ(inListOrder(read), roads) << place.toStdString();
            ++right;
        } catch (const db::EDatabaseError& error) {
            EXPECT_FALSE(error.message().isEmpty());
            ++failed;
        }
    }
    EXPECT_EQ(right + failed, int(first.roads.size()));
    if (GetParam() == LaterChange::ReplacedByAnotherFile) {
        EXPECT_EQ(failed, 0) << "the file attached is the one checked, whatever the path names now";
    } else {
        EXPECT_GT(failed, 0) << "the pages are read from the file as it is now, not held in memory";
    }
    EXPECT_FALSE(started.readerStarted());
}

INSTANTIATE_TEST_SUITE_P(LaterChanges, KeptImageChangedWhileAttachedTest,
                         ::testing::Values(LaterChange::CutToHalf, LaterChange::CutToNothing,
                                           LaterChange::WrittenOverInPlace, LaterChange::ReplacedByAnotherFile));

// The next start finds the kept copy damaged, reads the file through the reader and keeps it anew.
TEST_F(KeptCopiesTest, AnImageCutShortAfterAStartIsCopiedAgainAtTheNext)
{
    replaceBy("small.mdb");
    bool readerStarted = false;
    const Lists first = start(readerStarted);
    const QString roadImage = store() + '/' + keptFiles().first();
    ASSERT_EQ(::truncate(QFile::encodeName(roadImage).constData(), 4096), 0);
    EXPECT_TRUE(start(readerStarted) == first);
    EXPECT_TRUE(readerStarted);
    EXPECT_TRUE(start(readerStarted) == first);
    EXPECT_FALSE(readerStarted);
}

// An image whose description is gone, left that long, is removed with the next copy kept.
TEST_F(KeptCopiesTest, AnImageWithoutItsDescriptionIsRemoved)
{
    replaceBy("small.mdb");
    bool readerStarted = false;
    start(readerStarted, false);
    const QString roadImage = store() + '/' + keptFiles().first();
    ASSERT_TRUE(roadImage.endsWith(QLatin1String(".db")));
    const QString lone = store() + '/' + QString(64, 'a') + '-' + QString(32, 'b') + QStringLiteral(".db");
    ASSERT_TRUE(QFile::copy(roadImage, lone));
    const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(lone).constData(), old, 0), 0);
    replaceBy("edge-values.mdb");
    start(readerStarted, false);
    EXPECT_TRUE(readerStarted);
    EXPECT_FALSE(QFileInfo::exists(lone));
    EXPECT_TRUE(QFileInfo::exists(roadImage)) << "with its description, it stays";
}

} // namespace

namespace {

// The files the connection's statement database has attached (PRAGMA database_list), by schema:
// empty for an image held in memory.
std::map<QString, QString> attachedFiles(db::TDatabase& database)
{
    sqlite3* lite = db::detail::DatabaseInternals::of(database).lite;
    std::map<QString, QString> files;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(lite, "PRAGMA database_list", -1, &statement, nullptr), SQLITE_OK);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const QString schema = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
        if (schema != QLatin1String("main"))
            files[schema] = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 2)));
    }
    sqlite3_finalize(statement);
    return files;
}

// Every lookup table is read from its kept file, through the pager, whether the start found it
// kept or its reader's copy was just kept: no window holds an image of its own.
TEST_F(KeptCopiesTest, EveryLookupTableIsReadFromItsKeptFileAfterAColdStartAsAfterAWarmOne)
{
    replaceBy("small.mdb");
    for (const bool cold : {true, false}) {
        Start started(folder, registration);
        const Lists lists = started.read(false);
        EXPECT_EQ(started.readerStarted(), cold);
        const std::map<QString, QString> files = attachedFiles(started.database);
        EXPECT_EQ(files.size(), 3u) << (cold ? "cold" : "warm");
        for (const auto& [schema, file] : files) {
            EXPECT_TRUE(file.startsWith(QLatin1String("/proc/self/fd/")))
                << schema.toStdString() << ": " << file.toStdString();
            sqlite3_stmt* statement = nullptr;
            const QByteArray pragma = "PRAGMA " + schema.toUtf8() + ".mmap_size";
            ASSERT_EQ(sqlite3_prepare_v2(db::detail::DatabaseInternals::of(started.database).lite, pragma.constData(),
                                         -1, &statement, nullptr),
                      SQLITE_OK);
            // No row: the file cannot be mapped at all.
            if (sqlite3_step(statement) == SQLITE_ROW) {
                EXPECT_EQ(sqlite3_column_int64(statement, 0), 0) << "never mapped";
            }
            sqlite3_finalize(statement);
        }
    }
}

} // namespace
