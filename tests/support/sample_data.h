#pragma once
// The tests' way to the national sample's rows (tests/fixtures/sample-data/*.csv, the rows of
// the shipped database) and to literal Chinese text.
#include <QString>
#include <QStringList>

#include <vector>

namespace testsupport {

// A UTF-8 literal as text.
inline QString s(const char* utf8) { return QString::fromUtf8(utf8); }

// The rows of a sample table (e.g. "city.csv"), its header left out, each split into its
// fields: every row, or those whose column keyColumn holds the key.
std::vector<QStringList> sampleRows(const QString& table, int keyColumn = -1, const QString& key = {});

// One column of a sample table, for the rows whose key column holds the key (every row when
// keyColumn is negative).
QStringList sampleColumn(const QString& table, int column, int keyColumn = -1, const QString& key = {});

} // namespace testsupport
