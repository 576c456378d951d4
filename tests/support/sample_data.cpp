/*
 * Reads a sample CSV file afresh on each call and returns its matching rows, or one column of
 * them.
 */
#include "support/sample_data.h"

#include <QFile>

#include <gtest/gtest.h>

namespace testsupport {

std::vector<QStringList> sampleRows(const QString& table, int keyColumn, const QString& key)
{
    QFile file(QStringLiteral(PROJECT1_FIXTURES "/sample-data/") + table);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << table.toStdString();
    std::vector<QStringList> rows;
    file.readLine(); // the header
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine());
        line.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        // A plain split: "a,,b" gives three fields, the middle one empty, and quotes have no
        // special meaning.
        QStringList row = line.split(QLatin1Char(','));
        // value() yields an empty string past the row's end, so a short row matches an empty key.
        if (keyColumn < 0 || row.value(keyColumn) == key)
            rows.push_back(std::move(row));
    }
    return rows;
}

QStringList sampleColumn(const QString& table, int column, int keyColumn, const QString& key)
{
    QStringList values;
    for (const QStringList& row : sampleRows(table, keyColumn, key))
        values << row.value(column);
    return values;
}

} // namespace testsupport
