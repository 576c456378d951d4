#include "data/lookups.h"

#include "platform/codepage.h"
#include "platform/db/TQuery.h"
#include "platform/db/TStringField.h"
#include "platform/db/database_error.h"

namespace reference {
namespace {

// The declared field the lookup shows; a query without it is a programming error.
const db::TStringField& shownField(const db::TQuery& query, const Lookup& lookup)
{
    for (const db::TStringField* field : query.Fields())
        if (field->FieldName().compare(lookup.shownField, Qt::CaseInsensitive) == 0)
            return *field;
    throw db::EDatabaseError(QStringLiteral("%1: Field '%2' not found").arg(query.Name(), lookup.shownField));
}

} // namespace

QStringList districtParameters(const QString& cityText) { return {cp950::trimmed(cityText)}; }

QStringList roadParameters(const QString& cityText, const QString& districtText)
{
    const QString city = cp950::trimmed(cityText);
    return {city, cp950::trimmed(districtText), city};
}

void openLookup(db::TQuery& query, const Lookup& lookup, const QStringList& parameters)
{
    query.Close();
    query.setSQL(lookup.statement);
    query.setParams(parameters);
    query.Open();
}

ReadNames readShownNames(db::TQuery& query, const Lookup& lookup)
{
    ReadNames read;
    try {
        const db::TStringField& shown = shownField(query, lookup);
        for (query.First(); !query.Eof(); query.Next())
            read.names << shown.AsString();
    } catch (...) {
        read.failure = std::current_exception();
    }
    return read;
}

QStringList readEveryName(const QString& databaseName, const Lookup& lookup, int offset, int count)
{
    db::TQuery query(QStringLiteral("QyEvery"), databaseName);
    db::TStringField shown(QStringLiteral("QyEveryName"), lookup.shownField, 30);
    query.addField(shown);
    openLookup(query, lookup, {QString::number(count), QString::number(offset)});
    ReadNames read = readShownNames(query, lookup);
    query.Close();
    if (read.failure)
        std::rethrow_exception(read.failure);
    return read.names;
}

} // namespace reference
