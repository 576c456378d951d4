#pragma once
// What the driver could not finish, for each file as it is now: a part that hung or crashed
// the driver once does so again, so it is not tried again until the file changes. The verdicts
// are the process's, kept across connections.

#include <QString>

namespace db::detail {

// The part that stands for the file's catalog; a table goes by its case-folded name.
inline const QString kCatalogKey = QStringLiteral("\n");

// Why the driver could not finish that part of the file of that identity; empty when it could.
QString knownVerdict(const QString& fileIdentity, const QString& part);
void recordVerdict(const QString& fileIdentity, const QString& part, const QString& reason);

} // namespace db::detail
