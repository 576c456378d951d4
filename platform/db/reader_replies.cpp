// The engine's receive from its table reader: the socket's bytes into frames, the frames into
// replies.
#include "platform/db/reader_replies.h"

#include <algorithm>
#include <cerrno>

#include <sys/socket.h>

namespace db::detail {

using namespace shared;

ReaderReplies::Received ReaderReplies::next(int socket, std::size_t& budget, ReaderWatch& watch, ReaderReply& reply)
{
    while (budget > 0) {
        const std::uint64_t want = frame_.wanted();
        if (want > 0) {
            // Capping the read at the budget keeps the subtraction below from wrapping round, and
            // one call from taking in more than its caller allowed.
            const ssize_t got = ::recv(socket, frame_.room(), std::min<std::uint64_t>(want, budget), MSG_DONTWAIT);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return Received::Nothing;
            // Zero means the other end closed in order; an error other than the ones above is
            // treated as the same ending.
            if (got <= 0)
                return Received::Closed;
            budget -= std::size_t(got);
            // Told for each piece, not each frame, so a large image that arrives slowly still
            // counts as progress.
            watch.progressed();
            if (!frame_.took(std::size_t(got)))
                return Received::OutOfMemory;
        }
        if (frame_.complete()) {
            // Decoding comes before next(), which clears the payload that decode reads.
            const bool told = decode(reply);
            frame_.next();
            if (told)
                return Received::Reply;
        }
    }
    return Received::Nothing;
}

bool ReaderReplies::decode(ReaderReply& reply)
{
    const QByteArray& payload = frame_.payload();
    // This overwrites the pointer to an earlier copy's image without freeing it, so the caller
    // must have taken that image over before asking again.
    reply = {};
    switch (frame_.kind()) {
    case kCatalog:
        reply.kind = ReaderReply::Kind::Catalog;
        for (const QByteArray& line : payload.split('\n'))
            if (!line.isEmpty())
                reply.tables.push_back(QString::fromUtf8(line));
        return true;
    case kConnectFailed:
        reply.kind = ReaderReply::Kind::Refused;
        reply.reason = QString::fromUtf8(payload);
        return true;
    case kProgress:
        reply.kind = ReaderReply::Kind::RowsProgressed;
        return true;
    case kTableMeta:
        // Kept until the image frame arrives; false makes next() read on instead of returning.
        meta_ = parseTableMeta(payload);
        return false;
    case kTableImage:
        reply.kind = ReaderReply::Kind::CopyCame;
        // takeImage() gives up the frame's ownership, so a later reset() cannot free the image
        // under its taker.
        reply.copy = {meta_, frame_.takeImage(), frame_.length()};
        return true;
    case kTableFailed: {
        const qsizetype end = payload.indexOf('\n');
        reply.kind = ReaderReply::Kind::CopyFailed;
        reply.table = QString::fromUtf8(payload.left(end));
        reply.reason = QString::fromUtf8(payload.mid(end + 1));
        return true;
    }
    default:
        return false;
    }
}

} // namespace db::detail
