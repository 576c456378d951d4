/*
 * Builds frames and writes them to a socket, a five-byte header and then the payload. Both send
 * overloads end in one path, which refuses a length the header cannot hold before any byte goes
 * out, then passes header and payload to sendAll in turn. payloadLength undoes the byte order that
 * writeHeader lays down.
 */
#include "platform/db/reader_protocol.h"

#include <cerrno>
#include <sys/socket.h>

namespace db::detail::reader {
namespace {

bool sendAll(int socket, const char* data, std::uint64_t length)
{
    while (length > 0) {
        const ssize_t sent = ::send(socket, data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        length -= std::uint64_t(sent);
    }
    return true;
}

void writeHeader(char* bytes, Kind kind, std::uint32_t length)
{
    bytes[0] = kind;
    // Lowest byte first: a length of 300 (0x12C) goes out as 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        bytes[1 + i] = char((length >> (8 * i)) & 0xFF);
}

} // namespace

QByteArray header(Kind kind, std::uint32_t length)
{
    QByteArray bytes(kHeaderSize, '\0');
    writeHeader(bytes.data(), kind, length);
    return bytes;
}

std::uint32_t payloadLength(const char* bytes)
{
    std::uint32_t length = 0;
    // Without the unsigned cast, a byte of 0x80 or more could be sign-extended over the higher
    // bytes.
    for (int i = 0; i < 4; ++i)
        length |= std::uint32_t(static_cast<unsigned char>(bytes[1 + i])) << (8 * i);
    return length;
}

bool send(int socket, Kind kind, const void* payload, std::uint64_t length)
{
    if (length > UINT32_MAX)
        return false;
    char head[kHeaderSize]; // nothing allocated: the reader's report thread sends through here
    writeHeader(head, kind, std::uint32_t(length));
    return sendAll(socket, head, kHeaderSize) && sendAll(socket, static_cast<const char*>(payload), length);
}

bool send(int socket, Kind kind, const QByteArray& payload)
{
    return send(socket, kind, payload.constData(), std::uint64_t(payload.size()));
}

} // namespace db::detail::reader
