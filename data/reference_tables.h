#pragma once
// The reference database: where it lies, how it is registered as a data source, and the
// statements that read its three tables.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>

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
inline const QString kDistrictStatement =
    QStringLiteral("select * from block where cityno = (select single_value(cityno) from city where citynm = ?)");
inline const QString kRoadStatement =
    QStringLiteral("select * from address where cityno = (select single_value(cityno) from city where citynm = ?)"
                   " and areano = (select single_value(areano) from block where areanm = ?"
                   " and cityno = (select single_value(cityno) from city where citynm = ?))");

// The tables the lookups read, copied ahead of their first use, and the columns the road
// statement selects by, which the copy of `address` is indexed on and stored by.
inline const QStringList kLookupTables = {QStringLiteral("city"), QStringLiteral("block"), QStringLiteral("address")};
inline const QString kRoadTable = QStringLiteral("address");
// The table the first list, the cities', is read from as the window is shown.
inline const QString kCityTable = QStringLiteral("city");
inline const QStringList kRoadIndexColumns = {QStringLiteral("CITYNO"), QStringLiteral("areano")};

// A field a lookup's query declares: its component name, the column it binds to, and its width
// in code page 950 bytes.
struct DeclaredField {
    const char* name;
    const char* column;
    int size;
};

// The declared fields of the three lookups' queries, in their order of declaration, which is the
// order the window's queries declare them in, and the place of the field each list shows.
inline constexpr DeclaredField kCityFields[] = {{"Qy1cityno", "cityno", 5}, {"Qy1citynm", "citynm", 14}};
inline constexpr DeclaredField kDistrictFields[] = {
    {"Qy2cityno", "cityno", 5}, {"Qy2areano", "areano", 5}, {"Qy2areanm", "areanm", 14}, {"Qy2codeno", "codeno", 7}};
inline constexpr DeclaredField kRoadFields[] = {{"Qy3CODENO", "CODENO", 3},
                                                {"Qy3CITYNO", "CITYNO", 4},
                                                {"Qy3areano", "areano", 5},
                                                {"Qy3roadno", "roadno", 6},
                                                {"Qy3roadnm", "roadnm", 30}};
inline constexpr int kShownCityField = 1;
inline constexpr int kShownDistrictField = 2;
inline constexpr int kShownRoadField = 4;

// A lookup: the statement that reads a list, and the field whose text the list shows.
struct Lookup {
    QString statement;
    QString shownField;
};
inline const Lookup kCities{kCityStatement, QString::fromLatin1(kCityFields[kShownCityField].column)};
inline const Lookup kDistricts{kDistrictStatement, QString::fromLatin1(kDistrictFields[kShownDistrictField].column)};
inline const Lookup kRoads{kRoadStatement, QString::fromLatin1(kRoadFields[kShownRoadField].column)};

// The table each list is read from, and the lookup that reads it: its copy keeps each row's
// place in the list order of the shown field.
inline const std::pair<QString, const Lookup*> kListedTables[] = {
    {QStringLiteral("city"), &kCities}, {QStringLiteral("block"), &kDistricts}, {QStringLiteral("address"), &kRoads}};

// Every name each list can show, read from the tables' copies ahead of a pick, a page at a time
// in the order the rows are stored (parameters: the row after which the page begins, then the
// page's size), each name with its row.
inline const Lookup kEveryCity{QStringLiteral("select rowid as row, citynm from city where rowid > cast(? as integer) "
                                              "order by rowid limit cast(? as integer)"),
                               QStringLiteral("citynm")};
inline const Lookup kEveryDistrict{QStringLiteral("select rowid as row, areanm from block where rowid > cast(? as "
                                                  "integer) order by rowid limit cast(? as integer)"),
                                   QStringLiteral("areanm")};
inline const Lookup kEveryRoad{QStringLiteral("select rowid as row, roadnm from address where rowid > cast(? as "
                                              "integer) order by rowid limit cast(? as integer)"),
                               QStringLiteral("roadnm")};

} // namespace reference
