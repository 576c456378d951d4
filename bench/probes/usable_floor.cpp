// The least a clerk's first usable pick costs: the entry window's 24 widgets bare
// (probes/bare_window.h) with the cities listed, and on the first pick the lookups the program's
// city change runs. The cities are read through the same unixODBC and Access driver as the
// program's (an ODBC connection to the same file by DRIVER=...;DBQ=..., the program's city
// statement), or, for the second floor, from bare SQLite; the districts and roads always from
// bare SQLite, a database file with the same three tables prepared once before any timing. When
// the city box changes: the districts of the new city, the roads as the program's city change
// looks them up (for the district box's text), and the address line; an edit of Ed5 writes the
// line too.
//   usable_floor --prepare MDB LISTS       reads the three tables through the driver into LISTS
//   usable_floor --areas                   prints Ed6's and Ed5's areas (probe_report.h), ends
//   usable_floor driver|sqlite MDB LISTS   the window, its cities read through the driver or from LISTS
#include "probes/bare_window.h"
#include "probes/probe_report.h"

#include <QApplication>
#include <QCollator>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStringListModel>

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr char kDriver[] = "Microsoft Access Driver (*.mdb)";
constexpr char kCityStatement[] = "select * from CITY"; // the program's

// One connection through unixODBC to the Access driver, for the window's life.
class DriverConnection {
public:
    explicit DriverConnection(const std::string& file)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment_);
        SQLSetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, environment_, &connection_);
        std::string text = std::string("DRIVER={") + kDriver + "};DBQ=" + file + ";";
        if (!SQL_SUCCEEDED(SQLDriverConnect(connection_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS,
                                            nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
            throw std::runtime_error("cannot connect to " + file + " through the driver");
    }
    ~DriverConnection()
    {
        SQLDisconnect(connection_);
        SQLFreeHandle(SQL_HANDLE_DBC, connection_);
        SQLFreeHandle(SQL_HANDLE_ENV, environment_);
    }
    DriverConnection(const DriverConnection&) = delete;
    DriverConnection& operator=(const DriverConnection&) = delete;

    // Every row of the statement, each column's text (the driver gives UTF-8), with the names.
    std::vector<QStringList> rows(const char* statement, QStringList& columns)
    {
        SQLHSTMT handle = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, connection_, &handle);
        std::vector<QStringList> read;
        if (!SQL_SUCCEEDED(SQLExecDirect(handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>(statement)), SQL_NTS)))
            throw std::runtime_error(std::string("the driver cannot run ") + statement);
        SQLSMALLINT count = 0;
        SQLNumResultCols(handle, &count);
        columns.clear();
        for (SQLSMALLINT column = 1; column <= count; ++column) {
            SQLCHAR name[256] = {};
            SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            SQLDescribeCol(handle, SQLUSMALLINT(column), name, sizeof name, &length, &type, &size, &digits, &nullable);
            columns << QString::fromUtf8(reinterpret_cast<const char*>(name));
        }
        char value[1024];
        while (SQL_SUCCEEDED(SQLFetch(handle))) {
            QStringList row;
            for (SQLSMALLINT column = 1; column <= count; ++column) {
                SQLLEN indicator = 0;
                const bool got = SQL_SUCCEEDED(
                    SQLGetData(handle, SQLUSMALLINT(column), SQL_C_CHAR, value, sizeof value, &indicator));
                row << (got && indicator != SQL_NULL_DATA ? QString::fromUtf8(value) : QString());
            }
            read.push_back(std::move(row));
        }
        SQLFreeHandle(SQL_HANDLE_STMT, handle);
        return read;
    }

private:
    SQLHENV environment_ = SQL_NULL_HENV;
    SQLHDBC connection_ = SQL_NULL_HDBC;
};

// The lists' order: Traditional Chinese (Taiwan), letter case aside.
QCollator listCollator()
{
    QCollator collator{QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

qsizetype columnIndex(const QStringList& columns, const char* name)
{
    for (qsizetype i = 0; i < columns.size(); ++i)
        if (columns[i].compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return i;
    throw std::runtime_error(std::string("no column ") + name);
}

QStringList citiesThroughDriver(DriverConnection& connection)
{
    QStringList columns;
    const std::vector<QStringList> rows = connection.rows(kCityStatement, columns);
    const qsizetype shown = columnIndex(columns, "citynm");
    QStringList cities;
    for (const QStringList& row : rows)
        cities << row[shown];
    std::stable_sort(cities.begin(), cities.end(), listCollator());
    return cities;
}

void check(int result, sqlite3* database, const char* what)
{
    if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(database));
}

// One table read through the driver, written into the file with its rows in list order (sorted
// by the columns the lookups select by, then by the name each list shows), so that a lookup's
// rows come in the order the list shows them.
void copyTable(DriverConnection& connection, sqlite3* database, const char* table, const QStringList& orderedBy,
               const char* shown)
{
    QStringList columns;
    std::vector<QStringList> rows = connection.rows((std::string("select * from ") + table).c_str(), columns);
    std::vector<qsizetype> keys;
    for (const QString& column : orderedBy)
        keys.push_back(columnIndex(columns, column.toUtf8().constData()));
    const qsizetype name = columnIndex(columns, shown);
    const QCollator collator = listCollator();
    std::stable_sort(rows.begin(), rows.end(), [&](const QStringList& a, const QStringList& b) {
        for (const qsizetype key : keys)
            if (a[key] != b[key])
                return a[key] < b[key];
        return collator.compare(a[name], b[name]) < 0;
    });
    QStringList declared, places;
    for (const QString& column : columns) {
        declared << QStringLiteral("\"%1\" text collate nocase").arg(column);
        places << QStringLiteral("?");
    }
    const QByteArray create =
        QStringLiteral("create table %1 (%2)").arg(QLatin1String(table), declared.join(u',')).toUtf8();
    check(sqlite3_exec(database, create.constData(), nullptr, nullptr, nullptr), database, "create");
    const QByteArray insert =
        QStringLiteral("insert into %1 values (%2)").arg(QLatin1String(table), places.join(u',')).toUtf8();
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v2(database, insert.constData(), -1, &statement, nullptr), database, "insert");
    for (const QStringList& row : rows) {
        for (qsizetype column = 0; column < row.size(); ++column) {
            const QByteArray text = row[column].toUtf8();
            sqlite3_bind_text(statement, int(column + 1), text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        check(sqlite3_step(statement), database, "insert");
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
}

int prepare(const std::string& mdb, const std::string& lists)
{
    DriverConnection connection(mdb);
    std::remove(lists.c_str());
    sqlite3* database = nullptr;
    check(sqlite3_open(lists.c_str(), &database), database, "open");
    check(sqlite3_exec(database, "begin", nullptr, nullptr, nullptr), database, "begin");
    copyTable(connection, database, "city", {}, "citynm");
    copyTable(connection, database, "block", {QStringLiteral("cityno")}, "areanm");
    copyTable(connection, database, "address", {QStringLiteral("CITYNO"), QStringLiteral("areano")}, "roadnm");
    check(sqlite3_exec(database,
                       "create index city_name on city (citynm); create index block_city on block (cityno);"
                       "create index address_district on address (CITYNO, areano); commit",
                       nullptr, nullptr, nullptr),
          database, "index");
    sqlite3_close(database);
    return 0;
}

// The lists' statements on the prepared file, read-only.
class BareLists {
public:
    explicit BareLists(const std::string& file)
    {
        check(sqlite3_open_v2(file.c_str(), &database_, SQLITE_OPEN_READONLY, nullptr), database_, "open");
        cities_ = prepareStatement("select citynm from city order by rowid");
        districts_ =
            prepareStatement("select areanm from block where cityno = (select cityno from city where citynm = ?1)");
        roads_ =
            prepareStatement("select roadnm from address where CITYNO = (select cityno from city where citynm = ?1)"
                             " and areano = (select areano from block where areanm = ?2"
                             " and cityno = (select cityno from city where citynm = ?1))");
    }
    ~BareLists()
    {
        for (sqlite3_stmt* statement : {cities_, districts_, roads_})
            sqlite3_finalize(statement);
        sqlite3_close(database_);
    }
    BareLists(const BareLists&) = delete;
    BareLists& operator=(const BareLists&) = delete;

    QStringList cities() { return names(cities_, {}); }
    QStringList districts(const QString& city) { return names(districts_, {city}); }
    QStringList roads(const QString& city, const QString& district) { return names(roads_, {city, district}); }

private:
    sqlite3_stmt* prepareStatement(const char* text)
    {
        sqlite3_stmt* statement = nullptr;
        check(sqlite3_prepare_v2(database_, text, -1, &statement, nullptr), database_, text);
        return statement;
    }

    static QStringList names(sqlite3_stmt* statement, const QStringList& values)
    {
        for (qsizetype i = 0; i < values.size(); ++i) {
            const QByteArray text = values[i].trimmed().toUtf8();
            sqlite3_bind_text(statement, int(i + 1), text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        QStringList found;
        while (sqlite3_step(statement) == SQLITE_ROW)
            found << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                                       sqlite3_column_bytes(statement, 0));
        sqlite3_reset(statement);
        return found;
    }

    sqlite3* database_ = nullptr;
    sqlite3_stmt* cities_ = nullptr;
    sqlite3_stmt* districts_ = nullptr;
    sqlite3_stmt* roads_ = nullptr;
};

// A combo box's list as bare as it gets: a model of its texts, filled in one reset, the box left
// empty as the program leaves it.
void fill(QComboBox& box, const QStringList& names)
{
    static_cast<QStringListModel*>(box.model())->setStringList(names);
    box.setCurrentIndex(-1);
}

// The parts in their order, each trimmed, with their words; an empty part adds nothing.
void writeLine(probe::BareWindow& form)
{
    QString line = form.city->currentText().trimmed() + form.district->currentText().trimmed();
    if (const QString village = form.village->text().trimmed(); !village.isEmpty())
        line += village + QString::fromUtf8("村");
    line += form.road->currentText().trimmed();
    for (std::size_t part = 0; part < form.numbers.size(); ++part)
        if (const QString number = form.numbers[part]->text().trimmed(); !number.isEmpty())
            line += number + form.units[part]->text();
    if (const QString sub = form.subNumber->text().trimmed(); !sub.isEmpty())
        line += form.units[4]->text() + sub;
    if (form.line->text() != line)
        form.line->setText(line);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--prepare" && argc > 3)
        return prepare(argv[2], argv[3]);
    QApplication application(argc, argv);
    probe::BareWindow form;
    if (mode == "--areas") {
        probe::reportWatchedArea(*form.line);
        probe::reportWatchedArea(*form.subNumber);
        return 0;
    }
    if ((mode != "driver" && mode != "sqlite") || argc < 4) {
        std::fprintf(stderr, "usage: usable_floor --prepare MDB LISTS | --areas | driver|sqlite MDB LISTS\n");
        return 2;
    }
    for (QComboBox* box : {form.city, form.district, form.road})
        box->setModel(new QStringListModel(box));
    BareLists lists(argv[3]);
    std::unique_ptr<DriverConnection> driver;
    if (mode == "driver") {
        driver = std::make_unique<DriverConnection>(argv[2]);
        fill(*form.city, citiesThroughDriver(*driver));
    } else {
        fill(*form.city, lists.cities());
    }
    QObject::connect(form.city, &QComboBox::currentIndexChanged, [&] {
        const QString city = form.city->currentText();
        fill(*form.district, lists.districts(city));
        fill(*form.road, lists.roads(city, form.district->currentText()));
        writeLine(form);
    });
    QObject::connect(form.subNumber, &QLineEdit::textEdited, [&] { writeLine(form); });
    form.subNumber->setMaxLength(3);
    form.city->setFocus(Qt::OtherFocusReason);
    form.window.show();
    return QApplication::exec();
}
