#pragma once
// The reference database: where it lies, how it is registered as a data source, and the
// statements that read its three tables.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace reference {

inline constexpr char kDataSourceName[] = "6693ddfc";
inline constexpr char kDatabaseFileName[] = "commondb1.mdb";
inline constexpr char kDriverDescription[] = "Microsoft Access Driver (*.mdb)";

// The folder of an executable path: everything before the last "/", except where that "/" is
// the first character or follows another "/", where it stays (so the root gives "/").
QByteArray executableFolder(const QByteArray& executablePath);

// The database file in that folder: folder, "/", file name (so the root gives two "/").
QByteArray databasePath(const QByteArray& folder);

// The data source's attribute list: six NUL-terminated entries and a closing NUL.
QByteArray dataSourceAttributes(const QByteArray& folder);

// The cities; the districts of a city (parameter: the city's name); the roads of a district
// (parameters: the city's name, the district's name, the city's name again). Each inner
// lookup is a single-row sub-query: a name that is not unique fails the statement.
inline const QString kCityStatement = QStringLiteral("select * from CITY");
inline const QString kDistrictStatement = QStringLiteral(
    "select * from block where cityno = (select single_value(cityno) from city where citynm = ?)");
inline const QString kRoadStatement = QStringLiteral(
    "select * from address where cityno = (select single_value(cityno) from city where citynm = ?)"
    " and areano = (select single_value(areano) from block where areanm = ?"
    " and cityno = (select single_value(cityno) from city where citynm = ?))");

// The tables the lookups read, copied ahead of their first use, and the columns the road
// statement selects by, which the copy of `address` is indexed on.
inline const QStringList kLookupTables = {QStringLiteral("city"), QStringLiteral("block"), QStringLiteral("address")};
inline const QString kRoadTable = QStringLiteral("address");
inline const QStringList kRoadIndexColumns = {QStringLiteral("CITYNO"), QStringLiteral("areano")};

// A lookup: the statement that reads a list, and the field whose text the list shows.
struct Lookup {
    QString statement;
    QString shownField;
};
inline const Lookup kCities{kCityStatement, QStringLiteral("citynm")};
inline const Lookup kDistricts{kDistrictStatement, QStringLiteral("areanm")};
inline const Lookup kRoads{kRoadStatement, QStringLiteral("roadnm")};

// Every name each list can show, read from the tables' copies ahead of a pick, a page at a time
// (parameters: the page's size, then the rows before it).
inline const Lookup kEveryCity{QStringLiteral("select citynm from city limit cast(? as integer) offset cast(? as integer)"),
                               QStringLiteral("citynm")};
inline const Lookup kEveryDistrict{
    QStringLiteral("select areanm from block limit cast(? as integer) offset cast(? as integer)"), QStringLiteral("areanm")};
inline const Lookup kEveryRoad{QStringLiteral("select roadnm from address limit cast(? as integer) offset cast(? as integer)"),
                               QStringLiteral("roadnm")};

} // namespace reference
