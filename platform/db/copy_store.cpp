#include "platform/db/copy_store.h"

#include "platform/base/list_order.h"
#include "platform/db/content_digest.h"
#include "platform/db/database_error.h"
#include "platform/db/odbc_configuration.h"
#include "platform/db/reader_process.h"
#include "platform/db/shared/reader_protocol.h"

#include <QLoggingCategory>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace db::detail {
namespace {

Q_LOGGING_CATEGORY(lcStore, "project1.db", QtWarningMsg)

// A kept description begins with this, then the payload's length (8 bytes, little-endian) and the
// payload's SHA-256; the payload holds the key (4-byte length first), the column description
// (likewise), and the image's size (8 bytes) and SHA-256. The image is a file of its own beside it
// (its name and kImageSuffix), written before the description, which commits the pair.
constexpr char kMagic[8] = {'P', '1', 'C', 'O', 'P', 'Y', '\n', '\0'};
constexpr std::size_t kDigestBytes = 32;
constexpr std::size_t kHeaderBytes = sizeof kMagic + 8 + kDigestBytes;
constexpr std::size_t kImageFieldBytes = 8 + kDigestBytes;
constexpr char kImageSuffix[] = ".db";
constexpr std::size_t kImageSuffixLength = sizeof kImageSuffix - 1;
// The VFS kept images are attached through: the default one, but for the name of the file.
constexpr char kKeptVfs[] = "project1-kept";
// Far above any reference table's copy; a larger kept file is not read.
constexpr qint64 kLargestKeptFile = qint64(512) << 20;
// The kept copies of this many files (the one connected included) stay; older ones are removed.
constexpr std::size_t kKeptFiles = 3;
// And this many kept files of each.
constexpr std::size_t kEntriesPerFile = 8;
// A temporary file left by a start that did not finish is removed after this long.
constexpr int kAbandonedTempSeconds = 600;
constexpr std::size_t kDigestHexLength = 64;
constexpr std::size_t kKeyHashHexLength = 32;

// A kept file that fails its check is told once a process: the store goes on without it.
void warnOnce(const QString& what)
{
    static bool warned = false;
    if (!std::exchange(warned, true))
        qCWarning(lcStore).noquote()
            << QStringLiteral("a kept table copy is not used: %1; it is copied again").arg(what);
    else
        qCDebug(lcStore).noquote() << QStringLiteral("a kept table copy is not used: %1").arg(what);
}

bool readAll(int fd, void* into, std::uint64_t length, ContentDigest* hash = nullptr)
{
    auto* bytes = static_cast<char*>(into);
    std::uint64_t done = 0;
    while (done < length) {
        const ssize_t got = ::read(fd, bytes + done, std::min<std::uint64_t>(length - done, 1 << 20));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        if (hash)
            hash->addData(QByteArrayView(bytes + done, got));
        done += std::uint64_t(got);
    }
    return true;
}

bool writeAll(int fd, const void* from, std::uint64_t length)
{
    const auto* bytes = static_cast<const char*>(from);
    while (length > 0) {
        const ssize_t put = ::write(fd, bytes, std::min<std::uint64_t>(length, 1 << 20));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes += put;
        length -= std::uint64_t(put);
    }
    return true;
}

QByteArray littleEndian(std::uint64_t value, int bytes)
{
    QByteArray out(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        out[i] = char((value >> (8 * i)) & 0xFF);
    return out;
}

std::uint64_t fromLittleEndian(const char* bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value |= std::uint64_t(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return value;
}

// The folder is the user's own, a real folder, closed to everyone else.
bool usableFolder(const QByteArray& path, bool create)
{
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0) {
        if (!create || errno != ENOENT || ::mkdir(path.constData(), 0700) != 0)
            return false;
        if (::lstat(path.constData(), &status) != 0)
            return false;
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return false;
    return (status.st_mode & 077) == 0 || ::chmod(path.constData(), 0700) == 0;
}

// Every folder on the way to the cache folder, made as mkdir -p makes them, closed to others.
bool makeParents(const QByteArray& path)
{
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1)) {
        const QByteArray parent = path.left(slash);
        if (::mkdir(parent.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return ::mkdir(path.constData(), 0700) == 0 || errno == EEXIST;
}

QByteArray cacheHome()
{
    const QByteArray xdg = qgetenv("XDG_CACHE_HOME");
    if (xdg.startsWith('/'))
        return xdg;
    const QByteArray home = qgetenv("HOME");
    return home.startsWith('/') ? home + "/.cache" : QByteArray();
}

// A program file as it is on the disk now: its path, size and modification time; empty when it
// cannot be seen.
QByteArray programFileIdentity(const QByteArray& path)
{
    struct stat status {};
    if (!path.startsWith('/') || ::stat(path.constData(), &status) != 0)
        return {};
    return path + ':' + QByteArray::number(qint64(status.st_size)) + ':'
        + QByteArray::number(qint64(status.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(status.st_mtim.tv_nsec));
}

// The library the driver resolves to, as odbcinst.ini names it now.
QByteArray driverIdentity(const QByteArray& driver)
{
    try {
        return programFileIdentity(driverLibraryNow(QString::fromUtf8(driver)).toUtf8());
    } catch (const EDatabaseError&) {
        return {};
    }
}

// What else a copy depends on: the reader's text conversion and the driver's options.
QByteArray readerOptions()
{
    QByteArray options;
    for (const std::string& entry : tableReaderEnvironment())
        if (entry.starts_with("MDB"))
            options += QByteArray::fromStdString(entry) + ';';
    return options;
}

// The head start's digest, for the connection that follows it.
FileDigest& lastDigest()
{
    static FileDigest last;
    return last;
}

FileDigest digestOpen(int fd, const QByteArray& location, const QString& expected)
{
    struct stat status {};
    const QString identity = openFileIdentity(fd);
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || (!expected.isEmpty() && identity != expected))
        return {};
    ContentDigest hash;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), std::size_t(chunk.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {};
        if (got == 0)
            break;
        hash.addData(QByteArrayView(chunk.constData(), got));
        total += got;
    }
    // The bytes read are those of the file as it was seen, and the path still names it.
    if (openFileIdentity(fd) != identity || total != status.st_size || fileIdentity(location) != identity)
        return {};
    return {hash.result().toHex(), total, identity};
}

FileDigest digestPath(const QByteArray& location, const QString& expected)
{
    const int fd = ::open(location.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    FileDigest digest = digestOpen(fd, location, expected);
    ::close(fd);
    return digest;
}

// Whether the name is a kept description's or, with image true, a kept image's.
bool entryFileName(const char* name, QByteArray& digest, bool& image)
{
    std::size_t length = std::strlen(name);
    constexpr std::size_t kEntryLength = kDigestHexLength + 1 + kKeyHashHexLength;
    image = length == kEntryLength + kImageSuffixLength && std::strcmp(name + kEntryLength, kImageSuffix) == 0;
    if (image)
        length = kEntryLength;
    if (length != kEntryLength || name[kDigestHexLength] != '-')
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (i != kDigestHexLength && !std::strchr("0123456789abcdef", name[i]))
            return false;
    digest = QByteArray(name, kDigestHexLength);
    return true;
}

// The VFS a kept image is attached through: its file is the descriptor the image was checked
// through (named /proc/self/fd/N, duplicated at the open), read with pread, never mapped, never
// written or locked (nothing writes to a kept file in place). The default VFS would open the path
// again, which may name another file by then. A read past the end of a file cut short since is
// SQLite's short read: zeros, then a corruption error at the lookup.
struct KeptFile {
    sqlite3_file base;
    int fd;
};

int keptClose(sqlite3_file* file)
{
    ::close(reinterpret_cast<KeptFile*>(file)->fd);
    return SQLITE_OK;
}

int keptRead(sqlite3_file* file, void* into, int amount, sqlite3_int64 offset)
{
    auto* bytes = static_cast<char*>(into);
    int done = 0;
    while (done < amount) {
        const ssize_t got = ::pread(reinterpret_cast<KeptFile*>(file)->fd, bytes + done, std::size_t(amount - done),
                                    off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return SQLITE_IOERR_READ;
        if (got == 0)
            break;
        done += int(got);
    }
    if (done == amount)
        return SQLITE_OK;
    std::memset(bytes + done, 0, std::size_t(amount - done));
    return SQLITE_IOERR_SHORT_READ;
}

int keptWrite(sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_READONLY; }
int keptTruncate(sqlite3_file*, sqlite3_int64) { return SQLITE_READONLY; }
int keptSync(sqlite3_file*, int) { return SQLITE_OK; }

int keptFileSize(sqlite3_file* file, sqlite3_int64* size)
{
    struct stat status {};
    if (::fstat(reinterpret_cast<KeptFile*>(file)->fd, &status) != 0)
        return SQLITE_IOERR_FSTAT;
    *size = status.st_size;
    return SQLITE_OK;
}

int keptLock(sqlite3_file*, int) { return SQLITE_OK; }
int keptCheckReservedLock(sqlite3_file*, int* reserved)
{
    *reserved = 0;
    return SQLITE_OK;
}
int keptFileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int keptSectorSize(sqlite3_file*) { return 4096; }
int keptDeviceCharacteristics(sqlite3_file*) { return SQLITE_IOCAP_IMMUTABLE; }

constexpr sqlite3_io_methods kKeptFileMethods = {
    1,
    keptClose,
    keptRead,
    keptWrite,
    keptTruncate,
    keptSync,
    keptFileSize,
    keptLock,
    keptLock,
    keptCheckReservedLock,
    keptFileControl,
    keptSectorSize,
    keptDeviceCharacteristics,
    nullptr, // no shared memory: nothing writes to it
    nullptr,
    nullptr,
    nullptr,
    nullptr, // nor mapping
    nullptr,
};

constexpr char kDescriptorPrefix[] = "/proc/self/fd/";

int keptOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    file->pMethods = nullptr;
    const std::size_t prefix = sizeof kDescriptorPrefix - 1;
    if (!name || std::strncmp(name, kDescriptorPrefix, prefix) != 0 || (flags & SQLITE_OPEN_MAIN_DB) == 0
        || (flags & SQLITE_OPEN_READONLY) == 0)
        return SQLITE_CANTOPEN;
    char* end = nullptr;
    errno = 0;
    const long descriptor = std::strtol(name + prefix, &end, 10);
    if (errno != 0 || end == name + prefix || *end != '\0' || descriptor < 0 || descriptor > INT_MAX)
        return SQLITE_CANTOPEN;
    const int fd = ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 3);
    if (fd < 0)
        return SQLITE_CANTOPEN;
    auto* kept = reinterpret_cast<KeptFile*>(file);
    kept->fd = fd;
    file->pMethods = &kKeptFileMethods;
    if (outFlags)
        *outFlags = SQLITE_OPEN_READONLY;
    return SQLITE_OK;
}

int keptFullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    const std::size_t length = std::strlen(name) + 1;
    if (length > std::size_t(size))
        return SQLITE_CANTOPEN;
    std::memcpy(out, name, length);
    return SQLITE_OK;
}

int keptDelete(sqlite3_vfs*, const char*, int) { return SQLITE_IOERR_DELETE; }

// Nothing lies beside a kept image: no journal, no write-ahead log.
int keptAccess(sqlite3_vfs*, const char*, int, int* result)
{
    *result = 0;
    return SQLITE_OK;
}

bool registerKeptVfs()
{
    static const bool registered = [] {
        const sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
        if (!base)
            return false;
        static sqlite3_vfs vfs = *base;
        vfs.iVersion = std::min(vfs.iVersion, 2);
        vfs.szOsFile = int(sizeof(KeptFile));
        vfs.zName = kKeptVfs;
        vfs.pAppData = nullptr;
        vfs.xOpen = keptOpen;
        vfs.xDelete = keptDelete;
        vfs.xAccess = keptAccess;
        vfs.xFullPathname = keptFullPathname;
        return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    }();
    return registered;
}

} // namespace

KeptImage::~KeptImage()
{
    if (fd >= 0)
        ::close(fd);
}

QByteArray KeptImage::attachName() const
{
    return "file:/proc/self/fd/" + QByteArray::number(fd) + "?mode=ro&immutable=1&vfs=" + kKeptVfs;
}

FileDigest digestFile(const DatabaseFile& file)
{
    FileDigest& last = lastDigest();
    if (last.valid() && last.identity == file.identity && fileIdentity(file.location) == file.identity)
        return last;
    FileDigest digest = digestPath(file.location, file.identity);
    if (digest.valid())
        last = digest;
    return digest;
}

QByteArray copyStoreFolder()
{
    const QByteArray home = cacheHome();
    if (home.isEmpty())
        return {};
    const QByteArray folder = home + "/project1";
    if (usableFolder(folder, false))
        return folder;
    if (!makeParents(home) || !usableFolder(folder, true))
        return {};
    return folder;
}

std::unique_ptr<CopyStore> CopyStore::open(const DatabaseFile& file, const QByteArray& driver)
{
    const QByteArray folder = copyStoreFolder();
    if (folder.isEmpty()) {
        qCDebug(lcStore).noquote() << QStringLiteral("no kept table copies: no cache folder can be used");
        return nullptr;
    }
    const QByteArray library = driverIdentity(driver);
    if (library.isEmpty()) {
        qCDebug(lcStore).noquote() << QStringLiteral("no kept table copies: the driver's library cannot be identified");
        return nullptr;
    }
    FileDigest digest = digestFile(file);
    if (!digest.valid())
        return nullptr;
    const QByteArray keyBase = "format=" + QByteArray::number(kCopyFormat) + "\nfile=" + digest.sha256 + ':'
        + QByteArray::number(digest.size) + "\ndriver=" + library + "\nicu=" + base::listorder::collationVersion()
        + "\noptions=" + readerOptions() + "\nreader=" + programFileIdentity(tableReaderProgram()) + '\n';
    return std::unique_ptr<CopyStore>(new CopyStore(folder, file, std::move(digest), keyBase));
}

CopyStore::CopyStore(QByteArray folder, DatabaseFile file, FileDigest digest, QByteArray keyBase)
    : folder_(std::move(folder)), file_(std::move(file)), digest_(std::move(digest)), keyBase_(std::move(keyBase))
{
}

QByteArray CopyStore::entryName(const QByteArray& key) const
{
    const QByteArray hash = ContentDigest::hash(key).toHex();
    return folder_ + '/' + digest_.sha256 + '-' + hash.left(kKeyHashHexLength);
}

QByteArray CopyStore::catalogKey() const { return keyBase_ + "catalog\n"; }

QByteArray CopyStore::tableKey(const QString& table, const shared::CopyShape& shape) const
{
    return keyBase_ + "table=" + table.toUtf8() + "\nindex=" + shape.indexColumns.join(QLatin1Char('\t')).toUtf8()
        + "\norder=" + shape.orderColumn.toUtf8() + '\n';
}

bool CopyStore::fileUnchanged()
{
    const QString now = fileIdentity(file_.location);
    if (now == digest_.identity)
        return true;
    const FileDigest again = digestPath(file_.location, {});
    if (!again.valid() || again.sha256 != digest_.sha256 || again.size != digest_.size) {
        qCDebug(lcStore).noquote()
            << QStringLiteral("%1 changed since it was digested: its kept copies are not used").arg(file_.path);
        return false;
    }
    digest_.identity = again.identity;
    return true;
}

// Opens a kept file as one of ours: a regular file, not a link, the user's own and no one
// else's to read, of a size a kept file can have; -1 otherwise, with the reason.
namespace {

int openKept(const QByteArray& path, QString& fault, bool& absent, qint64 smallest = qint64(kHeaderBytes),
             qint64 largest = kLargestKeptFile)
{
    absent = false;
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        absent = errno == ENOENT;
        fault = errno == ELOOP ? QStringLiteral("it is a symbolic link") : QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        fault = QString::fromLocal8Bit(std::strerror(errno));
    else if (!S_ISREG(status.st_mode))
        fault = QStringLiteral("it is not a regular file");
    else if (status.st_uid != ::geteuid() || (status.st_mode & 077) != 0)
        fault = QStringLiteral("it is not the user's own");
    else if (status.st_size < smallest || status.st_size > largest)
        fault = QStringLiteral("it has %1 bytes").arg(status.st_size);
    if (fault.isEmpty())
        return fd;
    ::close(fd);
    return -1;
}

// A kept file that cannot be used is taken away, so that the next copy can take its place.
void removeDamaged(const QByteArray& path)
{
    if (::unlink(path.constData()) != 0 && (errno == EISDIR || errno == EPERM))
        ::rmdir(path.constData());
}

struct KeptHeader {
    std::uint64_t payload = 0;
    QByteArray digest;
    QByteArray key;
};

// Reads the header and the key; the hash has taken in the key's part of the payload.
bool readHeader(int fd, const QByteArray& key, KeptHeader& header, ContentDigest& hash, QString& fault)
{
    char head[kHeaderBytes];
    char keyLength[4];
    if (!readAll(fd, head, sizeof head) || std::memcmp(head, kMagic, sizeof kMagic) != 0) {
        fault = QStringLiteral("it does not begin as a kept copy");
        return false;
    }
    header.payload = fromLittleEndian(head + sizeof kMagic, 8);
    header.digest = QByteArray(head + sizeof kMagic + 8, kDigestBytes);
    if (!readAll(fd, keyLength, sizeof keyLength, &hash)) {
        fault = QStringLiteral("it is cut short");
        return false;
    }
    const std::uint64_t length = fromLittleEndian(keyLength, 4);
    if (length != std::uint64_t(key.size())) {
        fault = QStringLiteral("it was made for another file");
        return false;
    }
    header.key.resize(qsizetype(length));
    if (!readAll(fd, header.key.data(), length, &hash)) {
        fault = QStringLiteral("it is cut short");
        return false;
    }
    if (header.key != key) {
        fault = QStringLiteral("it was made for another file");
        return false;
    }
    return true;
}

} // namespace

bool CopyStore::holdsEntry(const QByteArray& key, bool withImage) const
{
    const QByteArray path = entryName(key);
    QString fault;
    bool absent = false;
    const int fd = openKept(path, fault, absent);
    if (fd < 0)
        return false;
    ContentDigest hash;
    KeptHeader header;
    const bool held = readHeader(fd, key, header, hash, fault);
    ::close(fd);
    struct stat image {};
    return held && (!withImage || (::lstat((path + kImageSuffix).constData(), &image) == 0 && S_ISREG(image.st_mode)));
}

bool CopyStore::read(const QByteArray& key, QByteArray& meta, KeptImage* image) const
{
    const QByteArray path = entryName(key);
    QString fault;
    bool absent = false;
    const int fd = openKept(path, fault, absent);
    if (fd < 0) {
        if (!absent) {
            warnOnce(QStringLiteral("%1: %2").arg(QString::fromUtf8(path), fault));
            removeDamaged(path);
        }
        return false;
    }
    struct stat status {};
    ::fstat(fd, &status);
    ContentDigest hash;
    KeptHeader header;
    bool whole = readHeader(fd, key, header, hash, fault);
    if (whole && header.payload != std::uint64_t(status.st_size) - kHeaderBytes) {
        fault = QStringLiteral("its length is not the one it was written with");
        whole = false;
    }
    char metaLength[4];
    char imageField[kImageFieldBytes];
    if (whole) {
        whole = readAll(fd, metaLength, sizeof metaLength, &hash);
        const std::uint64_t length = whole ? fromLittleEndian(metaLength, 4) : 0;
        const std::uint64_t used = 4 + std::uint64_t(header.key.size()) + 4 + length + kImageFieldBytes;
        whole = whole && length <= header.payload && used == header.payload;
        if (whole) {
            meta.resize(qsizetype(length));
            whole = readAll(fd, meta.data(), length, &hash) && readAll(fd, imageField, sizeof imageField, &hash);
        }
        if (!whole)
            fault = QStringLiteral("it is cut short");
    }
    ::close(fd);
    if (whole && hash.result() != header.digest) {
        fault = QStringLiteral("its contents do not match their digest");
        whole = false;
    }
    const std::uint64_t imageSize = whole ? fromLittleEndian(imageField, 8) : 0;
    const QByteArray imageDigest(imageField + 8, kDigestBytes);
    if (whole && image && imageSize == 0) {
        fault = QStringLiteral("it describes no image");
        whole = false;
    }
    if (whole && image && !openImage(path + kImageSuffix, imageSize, imageDigest, *image, fault))
        whole = false;
    if (!whole) {
        warnOnce(QStringLiteral("%1: %2").arg(QString::fromUtf8(path), fault));
        removeDamaged(path);
        removeDamaged(path + kImageSuffix);
        return false;
    }
    // Its use keeps this file's copies among the most recent ones.
    ::utimensat(AT_FDCWD, path.constData(), nullptr, 0);
    return true;
}

// Opens the image as a kept file and digests it through that descriptor: what SQLite reads
// through it is the file checked, whatever the path names later.
bool CopyStore::openImage(const QByteArray& path, std::uint64_t size, const QByteArray& digest, KeptImage& image,
                          QString& fault) const
{
    bool absent = false;
    const int fd = openKept(path, fault, absent, qint64(size), qint64(size));
    if (fd < 0) {
        fault = QStringLiteral("its image %1").arg(absent ? QStringLiteral("is missing") : fault);
        return false;
    }
    ContentDigest hash;
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    bool whole = true;
    for (std::uint64_t done = 0; whole && done < size; done += std::uint64_t(chunk.size())) {
        const std::uint64_t part = std::min<std::uint64_t>(size - done, std::uint64_t(chunk.size()));
        whole = readAll(fd, chunk.data(), part, &hash);
    }
    if (!whole || !registerKeptVfs()) {
        fault = whole ? QStringLiteral("SQLite cannot read it") : QStringLiteral("its image is cut short");
        ::close(fd);
        return false;
    }
    if (hash.result() != digest) {
        fault = QStringLiteral("its image does not match its digest");
        ::close(fd);
        return false;
    }
    image.fd = fd;
    image.size = size;
    return true;
}

bool CopyStore::holdsCatalog() const { return holdsEntry(catalogKey(), false); }

bool CopyStore::holds(const QString& table, const shared::CopyShape& shape) const
{
    return holdsEntry(tableKey(table, shape), true);
}

bool CopyStore::takeCatalog(std::vector<QString>& tables) const
{
    QByteArray meta;
    if (!read(catalogKey(), meta, nullptr))
        return false;
    std::vector<QString> names;
    for (const QByteArray& line : meta.split('\n'))
        if (!line.isEmpty())
            names.push_back(QString::fromUtf8(line));
    if (names.empty())
        return false;
    tables = std::move(names);
    return true;
}

bool CopyStore::take(const QString& table, const shared::CopyShape& shape, KeptImage& image) const
{
    QByteArray meta;
    if (!read(tableKey(table, shape), meta, &image))
        return false;
    image.info = shared::parseTableMeta(meta);
    return image.info.name.compare(table, Qt::CaseInsensitive) == 0;
}

void CopyStore::discard(const QString& table, const shared::CopyShape& shape, const QString& reason) const
{
    const QByteArray path = entryName(tableKey(table, shape));
    warnOnce(QStringLiteral("%1: %2").arg(QString::fromUtf8(path + kImageSuffix), reason));
    removeDamaged(path);
    removeDamaged(path + kImageSuffix);
}

void CopyStore::keepCatalog(const std::vector<QString>& tables) const
{
    QByteArray names;
    for (const QString& table : tables)
        names += table.toUtf8() + '\n';
    write(catalogKey(), names, nullptr, 0);
}

bool CopyStore::keep(const shared::CopyShape& shape, const shared::TableInfo& info, const unsigned char* image,
                     std::uint64_t size) const
{
    return write(tableKey(info.name, shape), shared::tableMetaPayload(info), image, size);
}

namespace {

// The parts written whole to a temporary file in the folder and renamed to the path; false,
// with nothing left, when they cannot be.
bool writeWhole(const QByteArray& folder, const QByteArray& path,
                std::initializer_list<std::pair<const void*, std::uint64_t>> parts)
{
    std::uint64_t total = 0;
    for (const auto& part : parts)
        total += part.second;
    // Past a file size limit (ulimit -f) a write would end the program (SIGXFSZ): a copy that
    // does not fit is not kept.
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && total > limit.rlim_cur) {
        qCDebug(lcStore).noquote() << QStringLiteral("the table copy of %1 bytes is not kept: files may not be larger "
                                                     "than %2 bytes here")
                                          .arg(total)
                                          .arg(quint64(limit.rlim_cur));
        return false;
    }
    QByteArray temporary = folder + "/.tmp-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        qCDebug(lcStore).noquote() << QStringLiteral("the table copy cannot be kept in %1: %2")
                                          .arg(QString::fromUtf8(folder), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    bool written = true;
    for (const auto& part : parts)
        written = written && writeAll(fd, part.first, part.second);
    const int error = errno;
    if (::close(fd) != 0 || !written) {
        qCDebug(lcStore).noquote() << QStringLiteral("the table copy cannot be kept in %1: %2")
                                          .arg(QString::fromUtf8(folder), QString::fromLocal8Bit(std::strerror(error)));
        ::unlink(temporary.constData());
        return false;
    }
    if (::rename(temporary.constData(), path.constData()) != 0) {
        // What stands in its place that is not a file of ours goes, for the next start to keep it.
        removeDamaged(path);
        if (::rename(temporary.constData(), path.constData()) != 0) {
            ::unlink(temporary.constData());
            return false;
        }
    }
    qCDebug(lcStore).noquote() << QStringLiteral("kept in %1: %2 bytes").arg(QString::fromUtf8(path)).arg(total);
    return true;
}

} // namespace

bool CopyStore::write(const QByteArray& key, const QByteArray& meta, const unsigned char* image,
                      std::uint64_t size) const
{
    // Kept only while the file is the one digested: the reader read it as it was then.
    if (fileIdentity(file_.location) != digest_.identity)
        return false;
    const QByteArray path = entryName(key);
    QByteArray imageDigest = ContentDigest::hash(QByteArrayView(reinterpret_cast<const char*>(image), qsizetype(size)));
    // The image first: the description, renamed into place last, is what makes the pair a copy.
    if (size > 0 && !writeWhole(folder_, path + kImageSuffix, {{image, size}}))
        return false;
    const QByteArray payload = littleEndian(std::uint64_t(key.size()), 4) + key
        + littleEndian(std::uint64_t(meta.size()), 4) + meta + littleEndian(size, 8) + imageDigest;
    const QByteArray head = QByteArray(kMagic, sizeof kMagic) + littleEndian(std::uint64_t(payload.size()), 8)
        + ContentDigest::hash(payload);
    const bool kept = writeWhole(
        folder_, path,
        {{head.constData(), std::uint64_t(head.size())}, {payload.constData(), std::uint64_t(payload.size())}});
    if (!kept && size > 0)
        ::unlink((path + kImageSuffix).constData());
    prune();
    return kept;
}

// The folder keeps the copies of the few files used last, and only a few of each.
void CopyStore::prune() const
{
    DIR* folder = ::opendir(folder_.constData());
    if (!folder)
        return;
    struct Entry {
        QByteArray name;
        qint64 used;
    };
    std::map<QByteArray, std::vector<Entry>> byFile;
    std::vector<Entry> images; // their last change, in seconds
    const qint64 now = ::time(nullptr);
    while (const dirent* entry = ::readdir(folder)) {
        struct stat status {};
        if (::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        QByteArray digest;
        bool image = false;
        if (entryFileName(entry->d_name, digest, image) && image)
            images.push_back({entry->d_name, qint64(status.st_mtim.tv_sec)});
        else if (entryFileName(entry->d_name, digest, image))
            byFile[digest].push_back(
                {entry->d_name, qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec});
        else if (std::strncmp(entry->d_name, ".tmp-", 5) == 0 && now - status.st_mtim.tv_sec > kAbandonedTempSeconds)
            ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    std::vector<std::pair<qint64, QByteArray>> files; // the last use of each file's copies
    for (auto& [digest, entries] : byFile) {
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used > b.used; });
        // The connected file's comes first, whatever the clock says.
        files.emplace_back(digest == digest_.sha256 ? INT64_MAX : entries.front().used, digest);
    }
    std::sort(files.begin(), files.end(), std::greater<>());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::vector<Entry>& entries = byFile[files[i].second];
        for (std::size_t j = i < kKeptFiles ? kEntriesPerFile : 0; j < entries.size(); ++j) {
            ::unlinkat(::dirfd(folder), entries[j].name.constData(), 0);
            ::unlinkat(::dirfd(folder), (entries[j].name + kImageSuffix).constData(), 0);
        }
    }
    // An image whose description is gone is of no use; one without it yet may be another
    // start's, just written, so only one left that long goes.
    for (const Entry& image : images) {
        const QByteArray description = image.name.chopped(qsizetype(kImageSuffixLength));
        struct stat status {};
        if (::fstatat(::dirfd(folder), description.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0
            && now - image.used > kAbandonedTempSeconds)
            ::unlinkat(::dirfd(folder), image.name.constData(), 0);
    }
    ::closedir(folder);
}

} // namespace db::detail
