/*
 * Examines a database file with plain system calls and turns each reason to reject it into an
 * EDatabaseError. checkDatabaseFile judges the path's status first, then the header bytes, then
 * the size against the page size the header implies, and fills a DatabaseFile only when all of
 * that holds. The identity string it stores has the same format as those from the path and
 * descriptor lookups, so the three can be compared to notice a changed file.
 */
#include "platform/db/file_check.h"

#include "platform/base/codepage.h"
#include "platform/db/database_error.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace db::detail {
namespace {

// The first bytes of every Jet and ACE file, and where the format version lies.
constexpr char kJetSignature[] = "\x00\x01\x00\x00Standard Jet DB";
constexpr char kAceSignature[] = "\x00\x01\x00\x00Standard ACE DB";
constexpr int kSignatureLength = 20; // the text's closing NUL included
constexpr int kVersionOffset = 0x14;
// The version byte directly follows the 20 signature bytes, so 21 bytes are enough to judge a
// file.
constexpr int kHeaderLength = kVersionOffset + 1;
constexpr unsigned char kJet3 = 0;
constexpr unsigned char kNewestKnownVersion = 6; // Access 2019

[[noreturn]] void refuse(const QString& reason) { throw EDatabaseError(reason); }

// Returns fewer than kHeaderLength bytes when the file is shorter; the caller has to check the
// size before indexing.
QByteArray readHeader(const QByteArray& location, const QString& path)
{
    // O_NONBLOCK: a FIFO that slipped past the check must not block the open.
    const int fd = ::open(location.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        refuse(QStringLiteral("the database file %1 cannot be read: %2")
                   .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    char bytes[kHeaderLength] = {};
    const ssize_t count = ::pread(fd, bytes, sizeof bytes, 0);
    // Saved before close(), which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (count < 0)
        refuse(QStringLiteral("the database file %1 cannot be read: %2")
                   .arg(path, QString::fromLocal8Bit(std::strerror(error))));
    return QByteArray(bytes, int(count));
}

// A file replaced (another inode) or rewritten in place (another size or time) is another file.
QString identityOf(const struct stat& status)
{
    // The change time also moves on a chmod or rename, so the identity can differ while the
    // content is the same.
    return QStringLiteral("%1:%2:%3:%4.%5:%6.%7")
        .arg(status.st_dev)
        .arg(status.st_ino)
        .arg(status.st_size)
        .arg(status.st_mtim.tv_sec)
        .arg(status.st_mtim.tv_nsec)
        .arg(status.st_ctim.tv_sec)
        .arg(status.st_ctim.tv_nsec);
}

bool hasSignature(const QByteArray& header)
{
    // The explicit length matters: the signatures begin with a NUL, so as plain C strings they
    // would be empty and match any header.
    return header.startsWith(QByteArray(kJetSignature, kSignatureLength))
        || header.startsWith(QByteArray(kAceSignature, kSignatureLength));
}

} // namespace

DatabaseFile checkDatabaseFile(const QByteArray& location)
{
    if (location.isEmpty())
        refuse(QStringLiteral("no database file is configured for it"));
    const QString path = base::cp950::fileNameForDisplay(location);
    struct stat status {};
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (::stat(location.constData(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            refuse(QStringLiteral("the database file %1 does not exist").arg(path));
        refuse(QStringLiteral("the database file %1 cannot be read: %2")
                   .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (S_ISDIR(status.st_mode))
        refuse(QStringLiteral("%1 is a folder, not a database file").arg(path));
    if (!S_ISREG(status.st_mode))
        refuse(QStringLiteral("%1 is not a regular file").arg(path));

    const QByteArray header = readHeader(location, path);
    // A 10-byte file holding the start of the Jet signature is reported as cut short. An empty
    // file is excluded there, since every array starts with an empty one.
    if (header.size() < kHeaderLength || !hasSignature(header)) {
        // Only the beginning of an Access file may still be there.
        if (!header.isEmpty() && QByteArray(kJetSignature, kSignatureLength).startsWith(header))
            refuse(QStringLiteral("the database file %1 is cut short: only %2 bytes of it are left")
                       .arg(path)
                       .arg(status.st_size));
        refuse(QStringLiteral("%1 is not an Access database").arg(path));
    }
    // Unsigned, because a byte of 0x80 or more could turn negative as a plain char and pass the
    // comparison below.
    const auto version = static_cast<unsigned char>(header.at(kVersionOffset));
    if (version > kNewestKnownVersion)
        refuse(QStringLiteral("%1 is not an Access database of a known version").arg(path));

    DatabaseFile file;
    file.location = location;
    file.path = path;
    file.pageSize = version == kJet3 ? 2048 : 4096;
    file.bytesPerChar = version == kJet3 ? 1 : 2;
    // A 6144-byte file is three whole Jet 3 pages, but leaves 2048 bytes over with 4096-byte pages
    // and is refused.
    if (status.st_size < file.pageSize || status.st_size % file.pageSize != 0)
        refuse(QStringLiteral("the database file %1 is cut short: its %2 bytes are not a whole number of %3-byte pages")
                   .arg(path)
                   .arg(status.st_size)
                   .arg(file.pageSize));
    // Comes from the status taken before the header was read, so a file rewritten in between shows
    // another identity at the next lookup.
    file.identity = identityOf(status);
    return file;
}

QString fileIdentity(const QByteArray& location)
{
    struct stat status {};
    return ::stat(location.constData(), &status) == 0 ? identityOf(status) : QString();
}

QString openFileIdentity(int fd)
{
    // Follows the opened file itself, even after another one has taken over its path.
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? identityOf(status) : QString();
}

} // namespace db::detail
