#pragma once
// The order of the combo lists, shared by the lists themselves and by the engine, which stores
// each row's place in that order beside the name, once per copy of a table.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace base::listorder {

// The Traditional Chinese (Taiwan) collation, letter case ignored, Latin letters before Han
// characters, Han characters by stroke count. Negative, zero or positive as a sorts before,
// with or after b.
int compare(const QString& a, const QString& b);

// The text's collation key: keys compare byte by byte as compare() compares their texts, so a
// sort of many names computes each key once instead of comparing the names many times.
QByteArray sortKey(const QString& text);

// Puts entries into list order; equal entries keep the order given. Where every entry comes
// with its place in the list order of its table (positions, one per entry, all different), the
// places decide, and entries that come in that order already are left as they are without a
// single comparison of texts; otherwise the texts are compared.
void sort(QStringList& entries, const std::vector<qint64>& positions = {});

// The version of the collation library the order comes from: another one may order otherwise.
QByteArray collationVersion();

} // namespace base::listorder
