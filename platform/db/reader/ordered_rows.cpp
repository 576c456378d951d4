/*
 * Works out in memory the order a table's rows are stored in and each row's place in the list
 * order. RowBuffer collects the values; storedOrder then reduces each column it needs to one
 * integer rank a row, and sorts row indexes by those ranks. The costly comparisons and collation
 * keys are thus spent on distinct texts, not on rows. The buffer must be full before storedOrder
 * runs, since the ranking works on views into its bytes.
 */
#include "platform/db/reader/ordered_rows.h"

#include "platform/base/list_order.h"
#include "platform/db/shared/sqlite_functions.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <limits>
#include <numeric>
#include <unordered_map>

namespace db::reader {
namespace {

using Ranks = std::vector<std::uint32_t>;

// The largest index stands for a null, so a column must have fewer distinct texts than this.
constexpr std::uint32_t kNull = std::numeric_limits<std::uint32_t>::max();

// A column's distinct texts, and for each row the index of its own among them (kNull for a null).
struct DistinctTexts {
    // Views into the RowBuffer's bytes: adding a value to the buffer may move them.
    std::vector<std::string_view> texts;
    std::vector<std::uint32_t> ofRow;
};

// With nullIsEmpty a null shares the index of the empty text, because text() gives an empty view
// for it; otherwise it is marked kNull.
DistinctTexts distinctTexts(const RowBuffer& rows, std::size_t column, bool nullIsEmpty)
{
    DistinctTexts distinct;
    distinct.ofRow.reserve(rows.rows());
    std::unordered_map<std::string_view, std::uint32_t> seen;
    for (std::size_t row = 0; row < rows.rows(); ++row) {
        if (rows.isNull(row, column) && !nullIsEmpty) {
            distinct.ofRow.push_back(kNull);
            continue;
        }
        const std::string_view text = rows.text(row, column);
        // The index offered is the one the text gets if it is new; for a text seen before, the
        // stored index stands.
        const auto [at, added] = seen.try_emplace(text, std::uint32_t(distinct.texts.size()));
        if (added)
            distinct.texts.push_back(text);
        distinct.ofRow.push_back(at->second);
    }
    return distinct;
}

// The rank of each of count items in the order of compare (three-way), items it finds equal
// sharing one.
template <class Compare> Ranks ranks(std::size_t count, Compare compare)
{
    // If items 1 and 2 are equal and come before item 0, the order is 1, 2, 0 and the ranks are
    // {1, 0, 0}. The sort need not be stable, as equal items share a rank anyway.
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return compare(a, b) < 0; });
    Ranks rank(count);
    std::uint32_t current = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && compare(order[i - 1], order[i]) != 0)
            ++current;
        rank[order[i]] = current;
    }
    return rank;
}

// Ranks move up by one to leave 0 for nulls: rows {1, kNull, 0} with text ranks {1, 0} become {1,
// 0, 2}.
Ranks byRow(const DistinctTexts& distinct, const Ranks& ofText)
{
    Ranks rank;
    rank.reserve(distinct.ofRow.size());
    for (const std::uint32_t text : distinct.ofRow)
        rank.push_back(text == kNull ? 0 : ofText[text] + 1);
    return rank;
}

// Each row's rank in the list order of the column's names: one collation key a distinct name.
Ranks listRanks(const RowBuffer& rows, std::size_t column)
{
    const DistinctTexts distinct = distinctTexts(rows, column, true);
    // The keys in one block, compared as bytes without a call out of line.
    std::string keyBytes;
    // Ends are kept as offsets because appending may move the block; the views are cut once it has
    // stopped growing. Keys of 3 and 2 bytes give ends 3 and 5, so the second is the 2 bytes from
    // 3.
    std::vector<std::size_t> keyEnds;
    keyEnds.reserve(distinct.texts.size());
    for (const std::string_view text : distinct.texts) {
        const QByteArray key = base::listorder::sortKey(QString::fromUtf8(text.data(), qsizetype(text.size())));
        keyBytes.append(key.constData(), std::size_t(key.size()));
        keyEnds.push_back(keyBytes.size());
    }
    std::vector<std::string_view> keys;
    keys.reserve(keyEnds.size());
    for (std::size_t i = 0, start = 0; i < keyEnds.size(); start = keyEnds[i++])
        keys.push_back(std::string_view(keyBytes).substr(start, keyEnds[i] - start));
    return byRow(distinct,
                 ranks(keys.size(), [&](std::uint32_t a, std::uint32_t b) { return keys[a].compare(keys[b]); }));
}

// Each row's rank in the column's order under the copy's text collation, a null first.
Ranks collatedRanks(const RowBuffer& rows, std::size_t column)
{
    const DistinctTexts distinct = distinctTexts(rows, column, false);
    const auto& texts = distinct.texts;
    // Texts that differ in bytes but compare equal get the same rank, so the next key decides
    // between their rows.
    return byRow(distinct, ranks(texts.size(), [&](std::uint32_t a, std::uint32_t b) {
                     return shared::compareAccessText(texts[a].data(), int(texts[a].size()), texts[b].data(),
                                                      int(texts[b].size()));
                 }));
}

// The first key weighs most, and a later one counts only where those before it are equal. Each key
// needs a rank for each of the count rows.
std::vector<std::size_t> inOrder(std::size_t count, const std::vector<Ranks>& keys)
{
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t(0));
    // Stable: rows equal in every key keep the buffer's order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        for (const Ranks& key : keys) {
            if (key[a] != key[b])
                return key[a] < key[b];
        }
        return false;
    });
    return order;
}

} // namespace

void RowBuffer::addValue(const char* text, std::size_t size)
{
    // The start is taken before the bytes are appended, as an offset that stays good when the
    // block moves. The size must fit in 32 bits.
    slots_.push_back({bytes_.size(), std::uint32_t(size), false});
    bytes_.append(text, size);
}

// A null takes a slot without bytes, since slot() finds a value by row and column arithmetic.
void RowBuffer::addNull() { slots_.push_back({bytes_.size(), 0, true}); }

std::string_view RowBuffer::text(std::size_t row, std::size_t column) const
{
    const Slot& value = slot(row, column);
    return std::string_view(bytes_).substr(value.start, value.size);
}

StoredOrder storedOrder(const RowBuffer& rows, std::size_t orderColumn, const std::vector<std::size_t>& groupColumns)
{
    const std::size_t count = rows.rows();
    std::vector<Ranks> keys;
    keys.reserve(groupColumns.size() + 1);
    for (const std::size_t column : groupColumns)
        keys.push_back(collatedRanks(rows, column));
    // The list order goes last, to order rows within a group; keys.back() below relies on that.
    keys.push_back(listRanks(rows, orderColumn));
    StoredOrder order;
    order.positions.resize(count);
    // Turns the order around: listed {2, 0, 1} gives positions {2, 3, 1}, so row 2 is first in the
    // list.
    const std::vector<std::size_t> listed = inOrder(count, {keys.back()});
    for (std::size_t place = 0; place < count; ++place)
        order.positions[listed[place]] = qint64(place) + 1;
    // Without group columns the list rank is the sole key, and the order already sorted serves
    // again.
    order.rows = groupColumns.empty() ? listed : inOrder(count, keys);
    return order;
}

} // namespace db::reader
