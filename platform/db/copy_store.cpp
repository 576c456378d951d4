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
#include <cstdlib>
#include <cstring>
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

// A kept file begins with this, then the payload's length (8 bytes, little-endian) and the
// payload's SHA-256; the payload holds the key (4-byte length first), the description (likewise)
// and the image.
constexpr char kMagic[8] = {'P', '1', 'C', 'O', 'P', 'Y', '\n', '\0'};
constexpr std::size_t kDigestBytes = 32;
constexpr std::size_t kHeaderBytes = sizeof kMagic + 8 + kDigestBytes;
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

bool entryFileName(const char* name, QByteArray& digest)
{
    const std::size_t length = std::strlen(name);
    if (length != kDigestHexLength + 1 + kKeyHashHexLength || name[kDigestHexLength] != '-')
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (i != kDigestHexLength && !std::strchr("0123456789abcdef", name[i]))
            return false;
    digest = QByteArray(name, kDigestHexLength);
    return true;
}

} // namespace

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

int openKept(const QByteArray& path, QString& fault, bool& absent)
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
    else if (status.st_size < qint64(kHeaderBytes) || status.st_size > kLargestKeptFile)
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

bool CopyStore::holdsEntry(const QByteArray& key) const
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
    return held;
}

bool CopyStore::read(const QByteArray& key, QByteArray& meta, TableCopy* copy) const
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
    std::uint64_t imageSize = 0;
    unsigned char* image = nullptr;
    if (whole) {
        whole = readAll(fd, metaLength, sizeof metaLength, &hash);
        const std::uint64_t length = whole ? fromLittleEndian(metaLength, 4) : 0;
        const std::uint64_t used = 4 + std::uint64_t(header.key.size()) + 4 + length;
        whole = whole && length <= header.payload && used <= header.payload;
        if (whole) {
            meta.resize(qsizetype(length));
            whole = readAll(fd, meta.data(), length, &hash);
            imageSize = header.payload - used;
        }
        if (!whole)
            fault = QStringLiteral("it is cut short");
    }
    if (whole && imageSize > 0) {
        // Into memory SQLite takes over, read rather than mapped: a kept file cut short by
        // someone else while mapped would end this program.
        image = static_cast<unsigned char*>(sqlite3_malloc64(imageSize));
        whole = image && readAll(fd, image, imageSize, &hash);
        if (!whole)
            fault = image ? QStringLiteral("it is cut short") : QStringLiteral("memory ran out");
    }
    ::close(fd);
    if (whole && hash.result() != header.digest) {
        fault = QStringLiteral("its contents do not match their digest");
        whole = false;
    }
    if (!whole) {
        sqlite3_free(image);
        warnOnce(QStringLiteral("%1: %2").arg(QString::fromUtf8(path), fault));
        removeDamaged(path);
        return false;
    }
    // Its use keeps this file's copies among the most recent ones.
    ::utimensat(AT_FDCWD, path.constData(), nullptr, 0);
    if (copy) {
        copy->image = image;
        copy->size = imageSize;
    } else {
        sqlite3_free(image);
    }
    return true;
}

bool CopyStore::holdsCatalog() const { return holdsEntry(catalogKey()); }

bool CopyStore::holds(const QString& table, const shared::CopyShape& shape) const
{
    return holdsEntry(tableKey(table, shape));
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

bool CopyStore::take(const QString& table, const shared::CopyShape& shape, TableCopy& copy) const
{
    QByteArray meta;
    TableCopy taken;
    if (!read(tableKey(table, shape), meta, &taken))
        return false;
    taken.info = shared::parseTableMeta(meta);
    if (taken.image == nullptr || taken.info.name.compare(table, Qt::CaseInsensitive) != 0) {
        sqlite3_free(taken.image);
        return false;
    }
    copy = std::move(taken);
    return true;
}

void CopyStore::keepCatalog(const std::vector<QString>& tables) const
{
    QByteArray names;
    for (const QString& table : tables)
        names += table.toUtf8() + '\n';
    write(catalogKey(), names, nullptr, 0);
}

void CopyStore::keep(const shared::CopyShape& shape, const shared::TableInfo& info, const unsigned char* image,
                     std::uint64_t size) const
{
    write(tableKey(info.name, shape), shared::tableMetaPayload(info), image, size);
}

void CopyStore::write(const QByteArray& key, const QByteArray& meta, const unsigned char* image,
                      std::uint64_t size) const
{
    // Kept only while the file is the one digested: the reader read it as it was then.
    if (fileIdentity(file_.location) != digest_.identity)
        return;
    const QByteArray payloadHead =
        littleEndian(std::uint64_t(key.size()), 4) + key + littleEndian(std::uint64_t(meta.size()), 4) + meta;
    ContentDigest hash;
    hash.addData(payloadHead);
    if (size > 0)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(image), qsizetype(size)));
    const QByteArray head =
        QByteArray(kMagic, sizeof kMagic) + littleEndian(std::uint64_t(payloadHead.size()) + size, 8) + hash.result();
    // Past a file size limit (ulimit -f) a write would end the program (SIGXFSZ): a copy that
    // does not fit is not kept.
    const std::uint64_t total = std::uint64_t(head.size() + payloadHead.size()) + size;
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && total > limit.rlim_cur) {
        qCDebug(lcStore).noquote() << QStringLiteral("the table copy of %1 bytes is not kept: files may not be larger "
                                                     "than %2 bytes here")
                                          .arg(total)
                                          .arg(quint64(limit.rlim_cur));
        return;
    }
    QByteArray temporary = folder_ + "/.tmp-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        qCDebug(lcStore).noquote() << QStringLiteral("the table copy cannot be kept in %1: %2")
                                          .arg(QString::fromUtf8(folder_),
                                               QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    const bool written = writeAll(fd, head.constData(), std::uint64_t(head.size()))
        && writeAll(fd, payloadHead.constData(), std::uint64_t(payloadHead.size()))
        && (size == 0 || writeAll(fd, image, size));
    const int error = errno;
    const QByteArray path = entryName(key);
    if (::close(fd) != 0 || !written) {
        qCDebug(lcStore).noquote() << QStringLiteral("the table copy cannot be kept in %1: %2")
                                          .arg(QString::fromUtf8(folder_),
                                               QString::fromLocal8Bit(std::strerror(error)));
        ::unlink(temporary.constData());
        return;
    }
    if (::rename(temporary.constData(), path.constData()) != 0) {
        // What stands in its place that is not a file of ours goes, for the next start to keep it.
        removeDamaged(path);
        if (::rename(temporary.constData(), path.constData()) != 0) {
            ::unlink(temporary.constData());
            return;
        }
    }
    qCDebug(lcStore).noquote() << QStringLiteral("kept in %1: %2 bytes")
                                      .arg(QString::fromUtf8(path))
                                      .arg(head.size() + payloadHead.size() + qsizetype(size));
    prune();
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
    const qint64 now = ::time(nullptr);
    while (const dirent* entry = ::readdir(folder)) {
        struct stat status {};
        if (::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        QByteArray digest;
        if (entryFileName(entry->d_name, digest))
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
        for (std::size_t j = i < kKeptFiles ? kEntriesPerFile : 0; j < entries.size(); ++j)
            ::unlinkat(::dirfd(folder), entries[j].name.constData(), 0);
    }
    ::closedir(folder);
}

} // namespace db::detail
