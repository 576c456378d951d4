/*
 * Builds the three statements the engine's tests run and turns one into a live query on DB1. The
 * functions cities, districts and roads only describe a query: text, parameters and fields. The
 * Query constructor declares those fields and hands over text and parameters, and readAll or
 * openFailure then opens it. A database named DB1 has to exist by that open, not before.
 */
#include "platform/db/engine_queries.h"

#include "platform/db/database_error.h"

namespace testsupport {
namespace {

const QString kDistrictsOfCity =
    QStringLiteral("select * from block where cityno = (select single_value(cityno) from city where citynm = ?)");
const QString kRoadsOfDistrict = QStringLiteral("select * from address where CITYNO = ? and areano = ?");

} // namespace

QueryShape cities()
{
    return {QStringLiteral("Qy1"),
            QStringLiteral("select * from CITY"),
            {},
            {{"Qy1cityno", "cityno", 5}, {"Qy1citynm", "citynm", 14}}};
}

QueryShape districts(const QString& city)
{
    return {QStringLiteral("Qy2"),
            kDistrictsOfCity,
            {city},
            {{"Qy2cityno", "cityno", 5},
             {"Qy2areano", "areano", 5},
             {"Qy2areanm", "areanm", 14},
             {"Qy2codeno", "codeno", 7}}};
}

QueryShape roads(const QString& city, const QString& area)
{
    return {QStringLiteral("Qy3"),
            kRoadsOfDistrict,
            {city, area},
            {{"Qy3CODENO", "CODENO", 3},
             {"Qy3CITYNO", "CITYNO", 4},
             {"Qy3areano", "areano", 5},
             {"Qy3roadno", "roadno", 6},
             {"Qy3roadnm", "roadnm", 30}}};
}

Query::Query(const QueryShape& shape) : query(shape.name, QStringLiteral("DB1"))
{
    for (const FieldShape& f : shape.fields) {
        // The query is given a reference to the field, so each field lives on the heap: when the
        // vector grows, only the pointers move.
        fields.push_back(
            std::make_unique<db::TStringField>(QString::fromUtf8(f.name), QString::fromUtf8(f.fieldName), f.size));
        query.addField(*fields.back());
    }
    query.setSql(shape.sql);
    query.setParams(shape.params);
}

Rows Query::readAll()
{
    Rows rows;
    query.open();
    for (; !query.eof(); query.next()) {
        QStringList row;
        for (const auto& field : fields)
            row << field->asString();
        rows.push_back(row);
    }
    // The query stays open at its end, so a test that changes the parameters closes it before
    // reading again.
    return rows;
}

QString Query::openFailure()
{
    try {
        query.open();
    } catch (const db::EDatabaseError& error) {
        return error.message();
    }
    return QStringLiteral("(opened)");
}

} // namespace testsupport
