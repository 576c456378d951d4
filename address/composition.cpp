#include "address/composition.h"

#include "platform/base/codepage.h"

namespace address {
namespace {

// Appends the trimmed value with its word around it; an empty value adds nothing at all.
void appendPart(QString& line, const QString& value, const QString& before, const QString& after)
{
    const QString part = base::cp950::trimmed(value);
    if (part.isEmpty())
        return;
    line += before;
    line += part;
    line += after;
}

} // namespace

QString composeLine(const Parts& parts, const Words& words)
{
    QString line;
    appendPart(line, parts.city, {}, {});
    appendPart(line, parts.district, {}, {});
    appendPart(line, parts.village, {}, kVillageWord);
    appendPart(line, parts.road, {}, {});
    appendPart(line, parts.lane, {}, words.lane);
    appendPart(line, parts.alley, {}, words.alley);
    appendPart(line, parts.number, {}, words.number);
    appendPart(line, parts.floor, {}, words.floor);
    appendPart(line, parts.subNumber, words.subNumber, {});
    return line;
}

} // namespace address
