#pragma once
// The frames the engine and its table reader exchange over one socket: a kind byte, a 32-bit
// little-endian length, the payload.

#include <QByteArray>

#include <cstdint>

namespace db::detail::reader {

enum Kind : char {
    // engine to reader
    kCopy = 'C',          // table name, '\n', index columns separated by '\t'
    // reader to engine
    kCatalog = 'R',       // the table names, one a line
    kConnectFailed = 'F', // the reason
    kProgress = 'P',      // empty: another thousand rows are read
    kWorking = 'W',       // rows fetched, blocks read from the disk, statement steps, by ' ': sent when one moves
    kTableMeta = 'T',     // table name, '\n', then one line a column: name '\t' type '\t' width
    kTableImage = 'I',    // the copy: an SQLite database image holding the table alone
    kTableFailed = 'E',   // table name, '\n', the reason
};

inline constexpr int kHeaderSize = 5;

// How often the reader tells how far it has come while it works.
inline constexpr int kWorkingIntervalMs = 200;

// The reader's exit status when its memory ran out: its limit is too small for the file.
inline constexpr int kExitOutOfMemory = 3;
// A signal sent from outside that the reader caught to tell it apart from its own crash:
// its exit status is this plus the signal's number.
inline constexpr int kExitSignalFromOutside = 64;

QByteArray header(Kind kind, std::uint32_t length);
std::uint32_t payloadLength(const char* header);

// Sends a whole frame; false when the other side is gone. Never raises SIGPIPE.
bool send(int socket, Kind kind, const QByteArray& payload);
bool send(int socket, Kind kind, const void* payload, std::uint64_t length);

} // namespace db::detail::reader
