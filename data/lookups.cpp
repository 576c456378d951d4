/*
 * Runs the lookups that fill the lists: the texts of the boxes are trimmed into parameters, the
 * statement is opened with them, and the shown field of the rows is read into names and positions.
 * A failed open throws to the caller, while a failure during reading travels inside the result,
 * beside the names already read. Reading whole tables by pages goes through a query of its own, so
 * it leaves the callers' queries alone.
 */
#include "data/lookups.h"

#include "platform/base/codepage.h"
#include "platform/db/TQuery.h"
#include "platform/db/TStringField.h"
#include "platform/db/database_error.h"

namespace reference {
namespace {

// The declared field the lookup shows; a query without it is a programming error.
const db::TStringField& shownField(const db::TQuery& query, const Lookup& lookup)
{
    for (const db::TStringField* field : query.fields())
        if (field->fieldName().compare(lookup.shownField, Qt::CaseInsensitive) == 0)
            return *field;
    throw db::EDatabaseError(QStringLiteral("%1: Field '%2' not found").arg(query.name(), lookup.shownField));
}

// A list's lookup: the query opened with the parameters, and its names read.
ReadNames lookUp(db::TQuery& query, const Lookup& lookup, const QStringList& parameters)
{
    openLookup(query, lookup, parameters);
    return readShownNames(query, lookup);
}

} // namespace

QStringList districtParameters(const QString& cityText) { return {base::cp950::trimmed(cityText)}; }

QStringList roadParameters(const QString& cityText, const QString& districtText)
{
    const QString city = base::cp950::trimmed(cityText);
    // Placeholders are filled by position, and kRoadStatement asks for city, district and city
    // again, so this order must follow the statement.
    return {city, base::cp950::trimmed(districtText), city};
}

void openLookup(db::TQuery& query, const Lookup& lookup, const QStringList& parameters)
{
    query.close();
    query.setSql(lookup.statement);
    query.setParams(parameters);
    query.open();
}

ReadNames readShownNames(db::TQuery& query, const Lookup& lookup)
{
    ReadNames read;
    try {
        // Looked up inside the try, so a query without the shown field also ends as a failure in
        // the result and not as a throw.
        const db::TStringField& shown = shownField(query, lookup);
        query.first();
        query.readToEnd(shown, read.names, read.positions);
    } catch (...) {
        read.failure = std::current_exception();
    }
    return read;
}

ReadNames lookUpCities(db::TQuery& query) { return lookUp(query, kCities, {}); }

ReadNames lookUpDistricts(db::TQuery& query, const QString& cityText)
{
    return lookUp(query, kDistricts, districtParameters(cityText));
}

ReadNames lookUpRoads(db::TQuery& query, const QString& cityText, const QString& districtText)
{
    return lookUp(query, kRoads, roadParameters(cityText, districtText));
}

QStringList readEveryName(const QString& databaseName, const Lookup& lookup, qint64& after, int count)
{
    db::TQuery query(QStringLiteral("QyEvery"), databaseName);
    // The column name must match the alias "row" that the kEvery statements give to rowid.
    db::TStringField row(QStringLiteral("QyEveryRow"), QStringLiteral("row"), 20);
    db::TStringField shown(QStringLiteral("QyEveryName"), lookup.shownField, 30);
    query.addField(row);
    query.addField(shown);
    openLookup(query, lookup, {QString::number(after), QString::number(count)});
    QStringList names;
    for (query.first(); !query.eof(); query.next()) {
        names << shown.asString();
        // Moves on with each row, so an empty page leaves it unchanged. With rows 1, 4 and 9 and a
        // count of 2, the first page ends with 4 here, and the next one reads only row 9.
        after = row.asString().toLongLong();
    }
    query.close();
    return names;
}

} // namespace reference
