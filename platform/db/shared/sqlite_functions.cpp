#include "platform/db/shared/sqlite_functions.h"

#include "platform/base/name_folding.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>

namespace db::shared {
namespace {

int withoutTrailingBlanks(const unsigned char* text, int bytes)
{
    while (bytes > 0 && text[bytes - 1] == ' ')
        --bytes;
    return bytes;
}

// A byte that does not start a valid UTF-8 sequence sorts after every character, by its value,
// so that the order stays total even on damaged text.
char32_t invalidByte(unsigned char byte) { return 0x110000u + byte; }

int sequenceLength(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

char32_t decodeNext(const unsigned char*& p, const unsigned char* end)
{
    const unsigned char lead = *p;
    if (lead < 0x80) {
        ++p;
        return lead;
    }
    const int length = sequenceLength(lead);
    if (length == 0 || end - p < length) {
        ++p;
        return invalidByte(lead);
    }
    char32_t code = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            ++p;
            return invalidByte(lead);
        }
        code = (code << 6) | (p[i] & 0x3F);
    }
    p += length;
    return code;
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Where a code point begins, or the text ends: a byte that is not a continuation byte always
// begins one, since a valid sequence takes only continuation bytes after its lead.
bool beginsACodePoint(const unsigned char* text, std::size_t bytes, std::size_t at)
{
    return at == bytes || !isContinuation(text[at]);
}

// How many bytes both texts share from their start, cut back to where a code point begins in
// both: the code points before it are the same in both.
std::size_t sharedCodePoints(const unsigned char* l, std::size_t lBytes, const unsigned char* r, std::size_t rBytes)
{
    const std::size_t shortest = std::min(lBytes, rBytes);
    std::size_t same = 0;
    while (same < shortest && l[same] == r[same])
        ++same;
    while (same > 0 && !(beginsACodePoint(l, lBytes, same) && beginsACodePoint(r, rBytes, same)))
        --same;
    return same;
}

} // namespace

// Folded code point by code point (namefold), trailing blanks left out: 'AbCity' = 'abcity  ',
// '臺北市' = '台北市', '八德路１段' = '八德路1段'. The bytes both share are passed over first:
// most comparisons of a sort or an index are of names that are the same or begin alike.
int compareAccessText(const void* left, int leftBytes, const void* right, int rightBytes)
{
    auto* l = static_cast<const unsigned char*>(left);
    auto* r = static_cast<const unsigned char*>(right);
    const unsigned char* lEnd = l + withoutTrailingBlanks(l, leftBytes);
    const unsigned char* rEnd = r + withoutTrailingBlanks(r, rightBytes);
    const std::size_t shared = sharedCodePoints(l, std::size_t(lEnd - l), r, std::size_t(rEnd - r));
    l += shared;
    r += shared;
    while (l < lEnd && r < rEnd) {
        const char32_t a = base::namefold::folded(decodeNext(l, lEnd));
        const char32_t b = base::namefold::folded(decodeNext(r, rEnd));
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (l < lEnd)
        return 1;
    return r < rEnd ? -1 : 0;
}

namespace {

int collate(void*, int leftBytes, const void* left, int rightBytes, const void* right)
{
    return compareAccessText(left, leftBytes, right, rightBytes);
}

struct SingleValue {
    sqlite3_value* value;
    bool seen;
};

void singleValueStep(sqlite3_context* context, int, sqlite3_value** arguments)
{
    auto* state = static_cast<SingleValue*>(sqlite3_aggregate_context(context, sizeof(SingleValue)));
    if (!state) {
        sqlite3_result_error_nomem(context);
        return;
    }
    if (state->seen) {
        sqlite3_result_error(context, kTooManyRowsMessage, -1);
        return;
    }
    state->seen = true;
    state->value = sqlite3_value_dup(arguments[0]);
    if (!state->value)
        sqlite3_result_error_nomem(context);
}

void singleValueFinal(sqlite3_context* context)
{
    auto* state = static_cast<SingleValue*>(sqlite3_aggregate_context(context, 0));
    if (!state || !state->value) {
        sqlite3_result_null(context);
        return;
    }
    sqlite3_result_value(context, state->value);
    sqlite3_value_free(state->value);
    state->value = nullptr;
}

} // namespace

int registerAccessFunctions(sqlite3* lite)
{
    const int rc = sqlite3_create_collation(lite, kTextCollation, SQLITE_UTF8, nullptr, collate);
    if (rc != SQLITE_OK)
        return rc;
    return sqlite3_create_function(lite, "single_value", 1, SQLITE_UTF8, nullptr, nullptr, singleValueStep,
                                   singleValueFinal);
}

} // namespace db::shared
