#pragma once
// What the table reader says to the engine, taken in from its socket as the bytes come and told
// one reply at a time. Frames that only show the reader is alive (its work reports) and a
// table's columns, which travel with the copy that follows them, are taken in here and not told.

#include "platform/db/reader_watch.h"
#include "platform/db/shared/reader_protocol.h"
#include "platform/db/shared/table_info.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace db::detail {

// One table's copy: its columns and an SQLite image that holds it (allocated with sqlite3_malloc).
struct TableCopy {
    shared::TableInfo info;
    unsigned char* image = nullptr;
    std::uint64_t size = 0;
};

// One thing the reader said.
struct ReaderReply {
    enum class Kind {
        Catalog, // tables: the names of the data source's tables
        Refused, // reason: why the driver cannot open the file (may be empty)
        RowsProgressed, // another thousand rows of a copy are read
        CopyCame, // copy: the image is the taker's to free
        CopyFailed, // table, reason
    };
    Kind kind = Kind::Catalog;
    std::vector<QString> tables;
    QString table;
    QString reason;
    TableCopy copy;
};

class ReaderReplies {
public:
    enum class Received {
        Reply, // a whole reply came
        Nothing, // nothing more has come, or the budget is spent
        Closed, // the reader has closed its end: it is gone
        OutOfMemory, // a copy's image does not fit in this program's memory
    };

    // Reads from the socket, without waiting, until a reply is whole or budget bytes are read
    // (budget is lowered by what was read). Each byte that comes is progress for the watch.
    Received next(int socket, std::size_t& budget, ReaderWatch& watch, ReaderReply& reply);

    // Drops what was half taken in: the next bytes begin a frame (of another reader, too).
    void reset() { frame_.reset(); }

    // The payload length of the frame in hand, known once its header is in.
    std::uint64_t frameLength() const { return frame_.length(); }

private:
    // false for a frame that is taken in without a word.
    bool decode(ReaderReply& reply);

    shared::FrameReader frame_;
    shared::TableInfo meta_; // of the image that comes next
};

} // namespace db::detail
