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
    kProgress = 'P',      // empty: the reader is at work
    kTableMeta = 'T',     // table name, '\n', then one line a column: name '\t' type '\t' width
    kTableImage = 'I',    // the copy: an SQLite database image holding the table alone
    kTableFailed = 'E',   // table name, '\n', the reason
};

inline constexpr int kHeaderSize = 5;

QByteArray header(Kind kind, std::uint32_t length);
std::uint32_t payloadLength(const char* header);

// Sends a whole frame; false when the other side is gone. Never raises SIGPIPE.
bool send(int socket, Kind kind, const QByteArray& payload);
bool send(int socket, Kind kind, const void* payload, std::uint64_t length);

} // namespace db::detail::reader
