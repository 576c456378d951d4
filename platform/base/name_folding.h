#pragma once
// How names compare where letter case does not count: the combo boxes' completion and the
// engine's text comparison both go through here, so that what completes also finds its rows.
// Besides letter case, the forms clerks type for the forms the lists write are one: 台 for 臺,
// and each full-width ASCII form (U+FF01 to U+FF5E, such as １ or Ａ) for its half-width one.

#include <QStringView>

namespace base::namefold {

// The one form a code point compares in.
char32_t folded(char32_t code);

// The length, in UTF-16 units of text, of the part of text that equals prefix when both are
// folded; -1 when text does not begin with prefix so.
qsizetype foldedPrefixLength(QStringView text, QStringView prefix);

} // namespace base::namefold
