#pragma once
// The three lookups: each list read with the texts of the boxes above it, and the pieces they are
// made of (their parameters, the open, the reading of a list's names from an open query).
#include "data/reference_tables.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <vector>

namespace db {
class TQuery;
}

namespace reference {

// The parameters of the district and road lookups, from the texts of the boxes above them.
QStringList districtParameters(const QString& cityText);
QStringList roadParameters(const QString& cityText, const QString& districtText);

// Closes the query, sets the lookup's statement and parameters, and opens it. A failed open
// throws and leaves the query closed.
void openLookup(db::TQuery& query, const Lookup& lookup, const QStringList& parameters);

// The shown field's text of every row of an open query, in the order read, with each row's
// place in the list order where the table's copy keeps one. A failure while reading keeps the
// names read before it, beside the failure.
struct ReadNames {
    QStringList names;
    std::vector<qint64> positions;
    std::exception_ptr failure;
};
ReadNames readShownNames(db::TQuery& query, const Lookup& lookup);

// Each list's lookup, from the texts of the boxes above it, as they stand: the parameters made of
// them (trimmed), the query opened with them (openLookup, which throws when the open fails), and
// its names read (readShownNames).
ReadNames lookUpCities(db::TQuery& query);
ReadNames lookUpDistricts(db::TQuery& query, const QString& cityText);
ReadNames lookUpRoads(db::TQuery& query, const QString& cityText, const QString& districtText);

// One page of the names of kEveryCity, kEveryDistrict or kEveryRoad: at most `count` names of
// the rows stored after the row `after` (0: from the first), through a query of its own on the
// database of that name; `after` moves on to the page's last row. A page shorter than asked is
// the last. Each page starts where the last ended, so reading a whole table costs one walk
// over it. Throws when the statement fails.
QStringList readEveryName(const QString& databaseName, const Lookup& lookup, qint64& after, int count);

} // namespace reference
