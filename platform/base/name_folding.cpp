/*
 * Folds code points to a common form and matches prefixes in that form, one code point at a time.
 */
#include "platform/base/name_folding.h"

#include <QChar>

namespace base::namefold {
namespace {

constexpr char32_t kTaiTraditional = U'臺';
constexpr char32_t kTaiCommon = U'台';
constexpr char32_t kFullWidthFirst = 0xFF01;
constexpr char32_t kFullWidthLast = 0xFF5E;
constexpr char32_t kFullWidthOffset = 0xFF01 - 0x21;

// The code point at i, and i moved past it; an unpaired surrogate is a code point of its own.
char32_t next(QStringView text, qsizetype& i)
{
    const QChar c = text[i++];
    if (c.isHighSurrogate() && i < text.size() && text[i].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[i++]);
    return c.unicode();
}

} // namespace

char32_t folded(char32_t code)
{
    if (code < 0x80)
        return (code >= 'A' && code <= 'Z') ? code + ('a' - 'A') : code;
    // Full-width Ａ, 0xFF21, becomes 0x41 and then folds to 'a'. The range maps to 0x21 through
    // 0x7E, so the recursion ends after one step.
    if (code >= kFullWidthFirst && code <= kFullWidthLast)
        return folded(code - kFullWidthOffset);
    if (code == kTaiTraditional)
        return kTaiCommon;
    if (code > 0x10FFFF)
        return code;
    return QChar::toCaseFolded(code);
}

qsizetype foldedPrefixLength(QStringView text, QStringView prefix)
{
    qsizetype t = 0;
    qsizetype p = 0;
    while (p < prefix.size()) {
        // The bound on text comes first because next reads without checking. An empty prefix never
        // gets here and matches with length 0.
        if (t >= text.size() || folded(next(text, t)) != folded(next(prefix, p)))
            return -1;
    }
    return t;
}

} // namespace base::namefold
