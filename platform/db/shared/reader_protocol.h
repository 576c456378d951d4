#pragma once
// The frames the engine and its table reader exchange over one socket: a kind byte, a 32-bit
// little-endian length, the payload. Both ends' framing is here: sending a frame, the reader's
// blocking receive of a request, and the engine's receive in pieces, which takes a table's image
// straight into memory SQLite can own.

#include "platform/db/shared/table_info.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace db::shared {

enum Kind : char {
    // engine to reader
    kCopy = 'C', // table name, '\n', index columns separated by '\t', '\n', the order column
    // reader to engine
    kCatalog = 'R', // the table names, one a line
    kConnectFailed = 'F', // the reason
    kProgress = 'P', // empty: another thousand rows are read
    kWorking = 'W', // rows fetched, blocks read from the disk, statement steps, by ' ': sent when one moves
    kTableMeta = 'T', // table name, '\n', then one line a column: name '\t' type '\t' width
    kTableImage = 'I', // the copy: an SQLite database image holding the table alone
    kTableFailed = 'E', // table name, '\n', the reason
};

inline constexpr int kHeaderSize = 5;

// How often the reader tells how far it has come while it works.
inline constexpr int kWorkingIntervalMs = 200;

// Where the reader finds the engine's stderr for its own messages: its stdout and stderr are
// nobody's, since a damaged file makes the driver print there.
inline constexpr int kReaderLogFd = 4;

// The reader's exit status when its memory ran out: its limit is too small for the file.
inline constexpr int kExitOutOfMemory = 3;
// A signal sent from outside that the reader caught to tell it apart from its own crash:
// its exit status is this plus the signal's number.
inline constexpr int kExitSignalFromOutside = 64;

std::uint32_t payloadLength(const char* header);

// Sends a whole frame; false when the other side is gone. Never raises SIGPIPE.
bool send(int socket, Kind kind, const QByteArray& payload);
bool send(int socket, Kind kind, const void* payload, std::uint64_t length);

// Waits for the next whole frame; false when the other side has closed its end.
bool receiveFrame(int socket, char& kind, QByteArray& payload);

// The payload of a kCopy frame, and the table and shape it asks for.
QByteArray copyRequestPayload(const QString& table, const CopyShape& shape);
void parseCopyRequest(const QByteArray& payload, QString& table, CopyShape& shape);

// The payload of a kTableMeta frame, and the description it carries.
QByteArray tableMetaPayload(const TableInfo& table);
TableInfo parseTableMeta(const QByteArray& payload);

// One frame after another, taken in as the bytes come. The bytes go where room() points, at
// most wanted() of them; a table image goes into memory of sqlite3_malloc64's.
class FrameReader {
public:
    FrameReader() = default;
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // Drops the frame half taken in, if any: the next bytes begin a frame.
    void reset();

    char* room();
    // How many bytes the frame still needs; 0 once it is complete.
    std::uint64_t wanted() const;
    // Takes the count bytes written at room(). False when a table image's memory cannot be had.
    bool took(std::size_t count);
    bool complete() const { return headerFill_ == kHeaderSize && fill_ == expected_; }

    char kind() const { return header_[0]; }
    // The frame's payload length, known once its header is in.
    std::uint64_t length() const { return expected_; }
    const QByteArray& payload() const { return payload_; }
    // A complete image frame's image; the caller frees it with sqlite3_free.
    unsigned char* takeImage();
    // Ready for the next frame, once the complete one is dealt with.
    void next();

private:
    char header_[kHeaderSize] = {};
    std::size_t headerFill_ = 0;
    QByteArray payload_;
    unsigned char* image_ = nullptr;
    std::uint64_t expected_ = 0;
    std::uint64_t fill_ = 0;
};

} // namespace db::shared
