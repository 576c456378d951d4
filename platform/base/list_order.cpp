/*
 * Puts list entries into order, either by places worked out beforehand or by ICU's collation of
 * their texts. compare and sortKey use the same collator, opened on first use, so both follow one
 * order. sort goes by the places only if each entry has one that is not negative; otherwise it
 * compares the texts of the whole list.
 */
#include "platform/base/list_order.h"

#include <unicode/ucol.h>
#include <unicode/uscript.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>

namespace base::listorder {

namespace {

// ICU's zh_TW collation sorts Han by stroke count, but puts Han before every other script;
// the lists want Latin letters first, as the Traditional Chinese Windows comparison has them.
UCollator* openListCollator()
{
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open("zh_TW", &status);
    // Lets canonically equivalent texts, such as a composed letter and its decomposed form,
    // compare as equal.
    ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setStrength(collator, UCOL_SECONDARY); // letter case is a tertiary difference
    const int32_t scripts[] = {USCRIPT_LATIN, USCRIPT_HAN};
    ucol_setReorderCodes(collator, scripts, 2, &status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("The list collation is not available: ") + u_errorName(status));
    return collator;
}

bool usablePositions(const QStringList& entries, const std::vector<qint64>& positions)
{
    return qsizetype(positions.size()) == entries.size()
        && std::all_of(positions.begin(), positions.end(), [](qint64 position) { return position >= 0; });
}

void sortByPositions(QStringList& entries, const std::vector<qint64>& positions)
{
    if (std::is_sorted(positions.begin(), positions.end()))
        return;
    // Sorts indices, so that places and entries stay paired meanwhile. Places 30, 10, 20 give the
    // order 1, 2, 0, and entries a, b, c become b, c, a. The places themselves keep their old
    // order and no longer run beside the entries afterwards.
    std::vector<qsizetype> order(positions.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return positions[a] < positions[b]; });
    QStringList sorted;
    sorted.reserve(entries.size());
    for (const qsizetype from : order)
        sorted << std::move(entries[from]);
    entries = std::move(sorted);
}

const UCollator* listCollator()
{
    // If opening throws, the static stays uninitialized and the next call tries again.
    static const std::unique_ptr<UCollator, decltype(&ucol_close)> collator(openListCollator(), &ucol_close);
    return collator.get();
}

const UChar* units(const QString& text) { return reinterpret_cast<const UChar*>(text.utf16()); }

} // namespace

int compare(const QString& a, const QString& b)
{
    return ucol_strcoll(listCollator(), units(a), static_cast<int32_t>(a.size()), units(b),
                        static_cast<int32_t>(b.size()));
}

QByteArray sortKey(const QString& text)
{
    QByteArray key(32, Qt::Uninitialized);
    for (;;) {
        const int32_t length =
            ucol_getSortKey(listCollator(), units(text), static_cast<int32_t>(text.size()),
                            reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
        // ICU returns the length the key needs even when the buffer is too small. A key of 50
        // bytes misses the first 32, and the second pass has exactly 50. The length includes the
        // key's closing zero byte, which therefore stays in the result.
        if (length <= key.size()) {
            key.resize(length);
            return key;
        }
        key.resize(length);
    }
}

void sort(QStringList& entries, const std::vector<qint64>& positions)
{
    if (usablePositions(entries, positions)) {
        sortByPositions(entries, positions);
        return;
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const QString& a, const QString& b) { return compare(a, b) < 0; });
}

QByteArray collationVersion()
{
    UVersionInfo version{};
    u_getVersion(version);
    char text[U_MAX_VERSION_STRING_LENGTH] = {};
    u_versionToString(version, text);
    return QByteArray(text);
}

} // namespace base::listorder
