#pragma once
// The address line: the nine parts of an address in their fixed order, with no separators,
// each present part followed (or, for the sub-number, preceded) by its word.
#include <QString>

namespace address {

struct Parts {
    QString city, district, village, road, lane, alley, number, floor, subNumber;
};

// The words the line puts after the lane, alley, house number and floor and before the
// sub-number; the window reads them from its labels at every composition.
struct Words {
    QString lane, alley, number, floor, subNumber;
};

// The village word, the one word built into the line.
inline const QString kVillageWord = QStringLiteral("村");

QString composeLine(const Parts& parts, const Words& words);

} // namespace address
