#include "platform/db/odbc_configuration.h"

#include "platform/base/codepage.h"
#include "platform/db/database_error.h"

#include <QtGlobal>

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

// libodbcinst's folders and names of the configuration files (what `odbcinst -j` prints), in
// the buffer or in one of its own: the returned one holds them. Exported, but declared only in
// unixODBC's private headers.
extern "C" char* odbcinst_system_file_path(char* buffer);
extern "C" char* odbcinst_system_file_name(char* buffer);
extern "C" char* odbcinst_user_file_path(char* buffer);
extern "C" char* odbcinst_user_file_name(char* buffer);

namespace db {
namespace {

bool readingBeforeRegistration = false;

// What a read before the registration gets for a missing entry; no entry's value is a lone SOH.
constexpr char kMissingBeforeRegistration[] = "\x01";

[[noreturn]] void refuse(const QByteArray& path, const QString& why)
{
    throw EDatabaseError(
        QStringLiteral("the ODBC configuration file %1 %2").arg(base::cp950::fileNameForDisplay(path), why));
}

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The file unixODBC takes for the user's: ODBCINI when it is set and not empty, else
// .odbc.ini in the home folder of the user's passwd entry (not $HOME).
QByteArray userOdbcIni()
{
    const QByteArray named = qgetenv("ODBCINI");
    if (!named.isEmpty())
        return named;
    const struct passwd* user = ::getpwuid(::getuid());
    return QByteArray(user && user->pw_dir ? user->pw_dir : "/home") + "/.odbc.ini";
}

QByteArray userOdbcinstIni()
{
    char folder[4096] = {};
    char name[4096] = {};
    return QByteArray(odbcinst_user_file_path(folder)) + '/' + odbcinst_user_file_name(name);
}

// A configuration file opened for reading, checked to be one unixODBC may read in bounded time:
// never blocks (O_NONBLOCK: a FIFO without a writer opens at once and is refused by its kind).
// -1 for a missing file (unixODBC reads none as empty); throws for any other it cannot be let read.
int openConfigurationFile(const QByteArray& path)
{
    // The empty user file this process reads where the user has none.
    if (path == "/dev/null")
        return -1;
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return -1;
        refuse(path, QStringLiteral("cannot be read: %1").arg(systemError(errno)));
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > kLargestConfigurationFile) {
        const int error = errno;
        ::close(fd);
        if (S_ISDIR(status.st_mode))
            refuse(path, QStringLiteral("is a folder, not a file"));
        if (status.st_mode != 0 && !S_ISREG(status.st_mode))
            refuse(path, QStringLiteral("is not a regular file"));
        if (status.st_size > kLargestConfigurationFile)
            refuse(path,
                   QStringLiteral("is too large: %1 bytes, more than the %2 MB an ODBC configuration may have")
                       .arg(qint64(status.st_size))
                       .arg(kLargestConfigurationFile >> 20));
        refuse(path, QStringLiteral("cannot be read: %1").arg(systemError(error)));
    }
    return fd;
}

void checkFile(const QByteArray& path)
{
    const int fd = openConfigurationFile(path);
    if (fd >= 0)
        ::close(fd);
}

// A file replaced (another inode) or rewritten in place (another size or time) is another file.
QByteArray identityOf(int fd)
{
    struct stat status {};
    ::fstat(fd, &status);
    return QByteArray::number(qulonglong(status.st_dev)) + ':' + QByteArray::number(qulonglong(status.st_ino)) + ':'
        + QByteArray::number(qint64(status.st_size)) + ':' + QByteArray::number(qint64(status.st_mtim.tv_sec)) + '.'
        + QByteArray::number(qint64(status.st_mtim.tv_nsec)) + ':' + QByteArray::number(qint64(status.st_ctim.tv_sec))
        + '.' + QByteArray::number(qint64(status.st_ctim.tv_nsec));
}

// On a failure, closes the file and throws.
QByteArray readAll(int fd, const QByteArray& path)
{
    QByteArray text;
    struct stat status {};
    if (::fstat(fd, &status) == 0)
        text.reserve(qsizetype(status.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            refuse(path, QStringLiteral("cannot be read: %1").arg(systemError(error)));
        }
        if (got == 0)
            break;
        text.append(buffer, got);
        // It grew since it was looked at.
        if (text.size() > kLargestConfigurationFile) {
            ::close(fd);
            refuse(path,
                   QStringLiteral("is too large: more than the %1 MB an ODBC configuration may have")
                       .arg(kLargestConfigurationFile >> 20));
        }
    }
    return text;
}

// What was last read of each file, while the file stays the same one: a start reads the same
// data source several times, and an office's odbc.ini may hold a megabyte.
struct ReadText {
    QByteArray identity;
    QByteArray text;
};

// The whole text of a configuration file, at most its bounded size; nothing for a missing one.
const ReadText* readConfigurationFile(const QByteArray& path)
{
    static std::map<QByteArray, ReadText> lastRead;
    const int fd = openConfigurationFile(path);
    if (fd < 0)
        return nullptr;
    const QByteArray identity = identityOf(fd);
    ReadText& last = lastRead[path];
    if (last.identity != identity) {
        last.identity.clear();
        last.text = readAll(fd, path);
        last.identity = identity;
    }
    ::close(fd);
    return &last;
}

// unixODBC reads a line in pieces of at most this many bytes, and takes each piece for a line.
constexpr qsizetype kLinePiece = 999;

qsizetype pieceEnd(const QByteArray& text, qsizetype begin)
{
    const qsizetype limit = std::min(text.size(), begin + kLinePiece);
    const char* found =
        static_cast<const char*>(std::memchr(text.constData() + begin, '\n', std::size_t(limit - begin)));
    return found ? found - text.constData() + 1 : limit;
}

// Whether a piece might open the section: '[' first, after blanks or not (unixODBC's versions
// differ), and the name somewhere in it, in any letter case.
bool mayOpen(const QByteArray& text, qsizetype begin, qsizetype end, const QByteArray& foldedName)
{
    qsizetype at = begin;
    while (at < end && std::isspace(static_cast<unsigned char>(text.at(at))))
        ++at;
    return at < end && text.at(at) == '[' && text.mid(at, end - at).toLower().contains(foldedName);
}

// The parts of an ini text that can hold the section, as unixODBC reads them: what comes before
// the first header (it decides whether unixODBC reads the file at all) and every block from a
// header at a line's start to the next one in which the section may begin. Any other block is
// read alike in the whole text and without it, so the section reads the same from the excerpt.
QByteArray excerpt(const QByteArray& text, const QString& section)
{
    const QByteArray foldedName = section.toUtf8().toLower();
    QByteArray kept;
    qsizetype blockBegin = 0;
    bool keepBlock = true; // the part before the first header
    for (qsizetype begin = 0; begin < text.size();) {
        const qsizetype end = pieceEnd(text, begin);
        if (text.at(begin) == '[') {
            if (keepBlock)
                kept.append(text.constData() + blockBegin, begin - blockBegin);
            blockBegin = begin;
            keepBlock = false;
        }
        keepBlock = keepBlock || mayOpen(text, begin, end, foldedName);
        begin = end;
    }
    if (keepBlock)
        kept.append(text.constData() + blockBegin, text.size() - blockBegin);
    return kept;
}

// A text handed to unixODBC's reader as a file of its own, without a name on the disk.
class MemoryFile {
public:
    explicit MemoryFile(const QByteArray& text) : fd_(::memfd_create("odbc-ini-excerpt", MFD_CLOEXEC))
    {
        if (fd_ < 0 || ::write(fd_, text.constData(), std::size_t(text.size())) != text.size())
            throw EDatabaseError(QStringLiteral("the ODBC configuration cannot be read: %1").arg(systemError(errno)));
    }
    ~MemoryFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    QByteArray path() const { return "/proc/self/fd/" + QByteArray::number(fd_); }

private:
    int fd_;
};

// unixODBC answers a read it has made in the last 20 seconds from memory, looked up among the
// rest by the file's name and the default asked for: a default never asked for before reads
// the file.
QByteArray freshDefault()
{
    static unsigned reads = 0;
    return "\x02" + QByteArray::number(qint64(::getpid())) + '.' + QByteArray::number(++reads);
}

bool holdsSection(const QByteArray& path, const QByteArray& size, const QString& section)
{
    std::vector<char> names(std::size_t(size.toLongLong()) + 2, '\0');
    SQLGetPrivateProfileString(nullptr, nullptr, "", names.data(), int(names.size()), path.constData());
    for (const char* name = names.data(); *name; name += std::strlen(name) + 1)
        if (QString::fromUtf8(name).compare(section, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QByteArray entryOf(const QByteArray& path, const QString& section, const char* key)
{
    const QByteArray missing = freshDefault();
    char value[4096] = {};
    SQLGetPrivateProfileString(section.toUtf8().constData(), key, missing.constData(), value, int(sizeof value),
                               path.constData());
    return missing == value ? QByteArray() : QByteArray(value);
}

// The data source's section as unixODBC finds it in these files, taken in turn: the first
// file that holds a section of that name decides, as in unixODBC's list of both.
struct Found {
    bool exists = false;
    QByteArray value;
};

Found findInFiles(const std::vector<QByteArray>& files, const QString& section, const char* key)
{
    static std::map<QByteArray, ReadText> excerpts; // by file and section
    for (const QByteArray& file : files) {
        const ReadText* read = readConfigurationFile(file);
        if (!read)
            continue;
        ReadText& cut = excerpts[file + '\n' + section.toUtf8()];
        if (cut.identity != read->identity) {
            cut.text = excerpt(read->text, section);
            cut.identity = read->identity;
        }
        const QByteArray& part = cut.text;
        const MemoryFile handed(part);
        if (!holdsSection(handed.path(), QByteArray::number(part.size()), section))
            continue;
        return {true, key ? entryOf(handed.path(), section, key) : QByteArray()};
    }
    return {};
}

// The files a data source is looked up in, as unixODBC's mode of the moment has it.
std::vector<QByteArray> dataSourceFiles()
{
    UWORD mode = ODBC_BOTH_DSN;
    SQLGetConfigMode(&mode);
    if (mode == ODBC_SYSTEM_DSN)
        return {systemOdbcIni()};
    if (mode == ODBC_USER_DSN)
        return {userOdbcIni()};
    return {userOdbcIni(), systemOdbcIni()};
}

QByteArray dataSourceEntry(const QString& section, const char* key)
{
    return findInFiles(dataSourceFiles(), section, key).value;
}

// An entry of odbcinst.ini, as the driver manager reads it (the system's file, then the user's).
QString driverEntry(const QString& driver, const char* key)
{
    checkDriverConfiguration();
    const char* missing = readingBeforeRegistration ? kMissingBeforeRegistration : "";
    char value[4096] = {};
    SQLGetPrivateProfileString(driver.toUtf8().constData(), key, missing, value, int(sizeof value), "odbcinst.ini");
    return qstrcmp(value, kMissingBeforeRegistration) == 0 ? QString() : QString::fromUtf8(value).trimmed();
}

// The same, as the file holds it now: a default never asked for before is never answered from
// what unixODBC remembers.
QString driverEntryNow(const QString& driver, const char* key)
{
    checkDriverConfiguration();
    const QByteArray missing = freshDefault();
    char value[4096] = {};
    SQLGetPrivateProfileString(driver.toUtf8().constData(), key, missing.constData(), value, int(sizeof value),
                               "odbcinst.ini");
    return missing == value ? QString() : QString::fromUtf8(value).trimmed();
}

} // namespace

QByteArray configuredDatabaseFile(const QString& dataSource)
{
    const QByteArray database = dataSourceEntry(dataSource, "Database").trimmed();
    return database.isEmpty() ? dataSourceEntry(dataSource, "DBQ").trimmed() : database;
}

bool dataSourceExists(const QString& name) { return findInFiles(dataSourceFiles(), name, nullptr).exists; }

ReadsBeforeRegistration::ReadsBeforeRegistration() { readingBeforeRegistration = true; }

ReadsBeforeRegistration::~ReadsBeforeRegistration() { readingBeforeRegistration = false; }

QByteArray dataSourceDriver(const QString& dataSource) { return dataSourceEntry(dataSource, "Driver").trimmed(); }

QString dataSourceDriverName(const QString& dataSource)
{
    return QString::fromUtf8(dataSourceEntry(dataSource, "Driver")).trimmed();
}

QByteArray systemDataSourceEntry(const QString& dataSource, const char* key)
{
    return findInFiles({systemOdbcIni()}, dataSource, key).value.trimmed();
}

QByteArray systemOdbcIni()
{
    char folder[4096] = {};
    return QByteArray(odbcinst_system_file_path(folder)) + "/odbc.ini";
}

QByteArray systemOdbcinstIni()
{
    char folder[4096] = {};
    char name[4096] = {};
    return QByteArray(odbcinst_system_file_path(folder)) + '/' + odbcinst_system_file_name(name);
}

void checkDriverConfiguration()
{
    checkFile(systemOdbcinstIni());
    checkFile(userOdbcinstIni());
}

void checkConfiguration()
{
    checkFile(userOdbcIni());
    checkFile(systemOdbcIni());
    checkDriverConfiguration();
}

QString driverLibrary(const QString& driver)
{
    if (driver.contains(QLatin1Char('/')))
        return driver;
    const QString library = driverEntry(driver, "Driver");
    return library.isEmpty() ? driverEntry(driver, "Driver64") : library;
}

QString driverLibraryNow(const QString& driver)
{
    if (driver.contains(QLatin1Char('/')))
        return driver;
    const QString library = driverEntryNow(driver, "Driver");
    return library.isEmpty() ? driverEntryNow(driver, "Driver64") : library;
}

} // namespace db

namespace db {

void readAMissingUserOdbcIniAsEmpty()
{
    struct stat status {};
    if (::stat(userOdbcIni().constData(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR))
        qputenv("ODBCINI", "/dev/null");
}

} // namespace db
