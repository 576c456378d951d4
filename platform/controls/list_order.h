#pragma once
// The order of the combo lists.

#include <QString>

namespace vcl {

// The order of the combo lists: the Traditional Chinese (Taiwan) collation, letter case
// ignored, Latin letters before Han characters, Han characters by stroke count. Negative,
// zero or positive as a sorts before, with or after b.
int compareListEntries(const QString& a, const QString& b);

} // namespace vcl
