/*
 * Keeps reasons in one process-wide map, which lookup and recording reach through the same
 * combined key.
 */
#include "platform/db/verdict_cache.h"

#include <map>

namespace db::detail {
namespace {

std::map<QString, QString>& verdicts()
{
    static std::map<QString, QString> known;
    return known;
}

QString verdictKey(const QString& fileIdentity, const QString& part) { return fileIdentity + QLatin1Char('\n') + part; }

} // namespace

QString knownVerdict(const QString& fileIdentity, const QString& part)
{
    // Unlike operator[], find adds no entry on a miss.
    const auto found = verdicts().find(verdictKey(fileIdentity, part));
    return found == verdicts().end() ? QString() : found->second;
}

void recordVerdict(const QString& fileIdentity, const QString& part, const QString& reason)
{
    // A repeated key overwrites its earlier reason.
    verdicts()[verdictKey(fileIdentity, part)] = reason;
}

} // namespace db::detail
