/*
 * Carries frames over a socket for both ends: send writes one whole, receiveFrame blocks until one
 * is in, and FrameReader takes one in piecemeal. FrameReader's caller reads at most wanted() bytes
 * to room(), reports them to took(), and repeats until complete(); it then uses the frame and
 * calls next(). The payload builders and parsers work in pairs that share their line break and tab
 * separators, so both halves of a pair must change together.
 */
#include "platform/db/shared/reader_protocol.h"

#include <QList>
#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

namespace db::shared {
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

bool receiveAll(int socket, char* data, std::uint64_t length)
{
    while (length > 0) {
        const ssize_t got = ::recv(socket, data, length, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        // A stream socket may deliver a frame in several pieces, so the loop goes on from where
        // the last piece ended.
        data += got;
        length -= std::uint64_t(got);
    }
    return true;
}

void writeHeader(char* bytes, Kind kind, std::uint32_t length)
{
    bytes[0] = kind;
    for (int i = 0; i < 4; ++i)
        bytes[1 + i] = char((length >> (8 * i)) & 0xFF);
}

} // namespace

std::uint32_t payloadLength(const char* bytes)
{
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= std::uint32_t(static_cast<unsigned char>(bytes[1 + i])) << (8 * i);
    return length;
}

bool send(int socket, Kind kind, const void* payload, std::uint64_t length)
{
    // Refused before anything is sent, so the header never carries a truncated length.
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

bool receiveFrame(int socket, char& kind, QByteArray& payload)
{
    char head[kHeaderSize];
    if (!receiveAll(socket, head, kHeaderSize))
        return false;
    kind = head[0];
    payload.resize(qsizetype(payloadLength(head)));
    return receiveAll(socket, payload.data(), std::uint64_t(payload.size()));
}

QByteArray copyRequestPayload(const QString& table, const CopyShape& shape)
{
    return table.toUtf8() + '\n' + shape.indexColumns.join(QLatin1Char('\t')).toUtf8() + '\n'
        + shape.orderColumn.toUtf8();
}

void parseCopyRequest(const QByteArray& payload, QString& table, CopyShape& shape)
{
    const QList<QByteArray> lines = payload.split('\n');
    table = QString::fromUtf8(lines.value(0));
    // Skipping empty parts turns an empty line into no index columns, not one column without a
    // name.
    shape.indexColumns = QString::fromUtf8(lines.value(1)).split(QLatin1Char('\t'), Qt::SkipEmptyParts);
    shape.orderColumn = QString::fromUtf8(lines.value(2));
}

QByteArray tableMetaPayload(const TableInfo& table)
{
    QByteArray text = table.name.toUtf8() + '\n';
    for (const ColumnInfo& column : table.columns)
        text += column.name.toUtf8() + '\t' + column.typeName.toUtf8() + '\t' + QByteArray::number(column.width) + '\n';
    return text;
}

TableInfo parseTableMeta(const QByteArray& payload)
{
    const QList<QByteArray> lines = payload.split('\n');
    TableInfo info;
    info.name = QString::fromUtf8(lines.value(0));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> parts = lines[i].split('\t');
        // The text after the last line break is an empty line with a single part, so it is passed
        // over here.
        if (parts.size() == 3)
            info.columns.push_back({QString::fromUtf8(parts[0]), QString::fromUtf8(parts[1]), parts[2].toInt()});
    }
    return info;
}

FrameReader::~FrameReader() { sqlite3_free(image_); }

void FrameReader::reset()
{
    sqlite3_free(image_);
    image_ = nullptr;
    headerFill_ = 0;
    payload_.clear();
}

char* FrameReader::room()
{
    if (headerFill_ < kHeaderSize)
        return header_ + headerFill_;
    // Worked out afresh on each call, since took() moves the fill and may allocate the buffer.
    return image_ ? reinterpret_cast<char*>(image_) + fill_ : payload_.data() + fill_;
}

std::uint64_t FrameReader::wanted() const
{
    // The header is asked for alone, as the payload's length is unknown until it is in: after 2
    // header bytes, 3 are wanted.
    return headerFill_ < kHeaderSize ? kHeaderSize - headerFill_ : expected_ - fill_;
}

bool FrameReader::took(std::size_t count)
{
    // Because wanted() stops at the header's end, count belongs wholly to the header or wholly to
    // the payload.
    if (headerFill_ >= kHeaderSize) {
        fill_ += std::uint64_t(count);
        return true;
    }
    headerFill_ += count;
    if (headerFill_ < kHeaderSize)
        return true;
    expected_ = payloadLength(header_);
    fill_ = 0;
    if (header_[0] != kTableImage) {
        payload_.resize(qsizetype(expected_));
        return true;
    }
    // At least one byte is asked for, because sqlite3_malloc64 returns null for zero and an empty
    // image would pass for exhausted memory.
    image_ = static_cast<unsigned char*>(sqlite3_malloc64(std::max<std::uint64_t>(expected_, 1)));
    return image_ != nullptr;
}

unsigned char* FrameReader::takeImage()
{
    unsigned char* image = image_;
    // Besides passing ownership on, the null pointer sends the next frame's payload to payload_
    // again, since room() chooses by it.
    image_ = nullptr;
    return image;
}

void FrameReader::next()
{
    // An image is not freed here, so takeImage() has to come first for an image frame. An empty
    // header is enough to make complete() false, though length() keeps the old value until the
    // next header is in.
    headerFill_ = 0;
    payload_.clear();
}

} // namespace db::shared
