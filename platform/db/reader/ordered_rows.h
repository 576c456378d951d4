#pragma once
// A table's rows held in memory as they come, for a copy that keeps each row's place in the list
// order of a name column (list_positions.h): the copy works out the order of the rows itself,
// each distinct name's collation key once, and writes them once, in the order it stores them in,
// instead of sorting them in SQLite, where every comparison decoded and folded both names again.

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace db::reader {

// The values of the rows read so far, in one block of bytes: no allocation of its own per value.
class RowBuffer {
public:
    explicit RowBuffer(std::size_t columns) : columns_(columns) {}

    // Each row is its columns' values in order, each one added, or a null.
    void addValue(const char* text, std::size_t size);
    void addNull();

    std::size_t columns() const { return columns_; }
    std::size_t rows() const { return columns_ ? slots_.size() / columns_ : 0; }
    bool isNull(std::size_t row, std::size_t column) const { return slot(row, column).null; }
    // The value's text; empty for a null.
    std::string_view text(std::size_t row, std::size_t column) const;

private:
    struct Slot {
        std::size_t start;
        std::uint32_t size;
        bool null;
    };
    const Slot& slot(std::size_t row, std::size_t column) const { return slots_[row * columns_ + column]; }

    std::size_t columns_;
    std::string bytes_;
    std::vector<Slot> slots_;
};

// The order a copy writes its rows in, and the place of each in the list order.
struct StoredOrder {
    std::vector<std::size_t> rows; // the rows, by their index in the buffer, in the order they are stored
    std::vector<qint64> positions; // by the row's index: its place in the list order, 1 for the first
};

// The order of moveInListOrder (list_positions.h), the rows in the buffer's order standing for the
// table `from`'s: the places in the list order of the text column `orderColumn`, equal names in
// the buffer's order, a null as an empty name; the rows stored by the text columns `groupColumns`,
// compared as the copy's text collation compares them, a null first, then in list order.
StoredOrder storedOrder(const RowBuffer& rows, std::size_t orderColumn, const std::vector<std::size_t>& groupColumns);

} // namespace db::reader
