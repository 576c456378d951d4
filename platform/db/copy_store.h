#pragma once
// Table copies kept between starts in the user's cache folder ($XDG_CACHE_HOME/project1, else
// ~/.cache/project1), so that a start on an unchanged file needs no table reader. A kept copy is
// used only for the file it was made from, proved by the digest of the file's contents, and only
// with the driver library, the reader's output format and the collation it was made with. Each
// kept file carries a digest of its own contents; one that fails any check is not used, and the
// next copy from the reader replaces it. A table's copy is two files: its image, an SQLite database
// file read in place through SQLite's pager, and the description that commits it. Whatever goes wrong with the folder
// (read-only, full, someone else's) only means that nothing is kept: the clerk never sees it.

#include "platform/db/file_check.h"
#include "platform/db/reader_replies.h"
#include "platform/db/shared/table_info.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace db::detail {

// Bumped whenever what the reader puts into a copy changes: older kept copies are then unused.
inline constexpr int kCopyFormat = 2;

// The digest of a database file's contents, taken through one descriptor of the file the checks
// saw (its identity before and after the reading).
struct FileDigest {
    QByteArray sha256; // hex; empty when the file could not be digested as it was seen
    qint64 size = 0;
    QString identity; // file_check.h's identity of the file digested
    bool valid() const { return !sha256.isEmpty(); }
};

// The file's digest when it still has the identity the checks saw. A file digested before in
// this process under the same identity is not read again.
FileDigest digestFile(const DatabaseFile& file);

// The store's folder, made when missing (0700); empty when there is none that can be used.
QByteArray copyStoreFolder();

// A kept copy's image, checked: an open descriptor of the very file whose contents were digested,
// closed with this.
struct KeptImage {
    KeptImage() = default;
    KeptImage(const KeptImage&) = delete;
    KeptImage& operator=(const KeptImage&) = delete;
    ~KeptImage();
    shared::TableInfo info;
    int fd = -1;
    std::uint64_t size = 0;
    // What SQLite attaches: the file behind the descriptor, read only, never changed (so never
    // locked), through a VFS that does not resolve the descriptor's link to a path.
    QByteArray attachName() const;
};

class CopyStore {
public:
    // The store of the copies of this file through that driver, or nullptr when the file cannot
    // be digested, the driver's library cannot be identified or no cache folder can be used.
    static std::unique_ptr<CopyStore> open(const DatabaseFile& file, const QByteArray& driver);

    // Whether the catalog and the copy are kept, by their kept files' headers alone (their
    // contents are checked when they are taken).
    bool holdsCatalog() const;
    bool holds(const QString& table, const shared::CopyShape& shape) const;

    // The kept catalog or copy, checked whole; false when none is kept or it fails a check.
    bool takeCatalog(std::vector<QString>& tables) const;
    bool take(const QString& table, const shared::CopyShape& shape, KeptImage& image) const;
    // Removes a kept copy that SQLite could not use, so that the next copy takes its place.
    void discard(const QString& table, const shared::CopyShape& shape, const QString& reason) const;

    // Keeps them, written whole and renamed into place, as long as the file still is the one
    // digested; quiet when they cannot be written.
    void keepCatalog(const std::vector<QString>& tables) const;
    // Whether it was kept.
    bool keep(const shared::CopyShape& shape, const shared::TableInfo& info, const unsigned char* image,
              std::uint64_t size) const;

    // Whether the file still has the contents digested: when its identity has changed since, it
    // is digested again, and the store follows an equal digest.
    bool fileUnchanged();

    const FileDigest& digest() const { return digest_; }

private:
    CopyStore(QByteArray folder, DatabaseFile file, FileDigest digest, QByteArray keyBase);
    QByteArray entryName(const QByteArray& key) const;
    QByteArray catalogKey() const;
    QByteArray tableKey(const QString& table, const shared::CopyShape& shape) const;
    bool read(const QByteArray& key, QByteArray& meta, KeptImage* image) const;
    bool openImage(const QByteArray& path, std::uint64_t size, const QByteArray& digest, KeptImage& image,
                   QString& fault) const;
    bool holdsEntry(const QByteArray& key, bool withImage) const;
    bool write(const QByteArray& key, const QByteArray& meta, const unsigned char* image, std::uint64_t size) const;
    void prune() const;

    QByteArray folder_;
    DatabaseFile file_;
    FileDigest digest_;
    QByteArray keyBase_;
};

} // namespace db::detail
