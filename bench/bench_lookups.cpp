// Refilling the lists at national scale, the tables already copied: a city change for the city
// with the most districts and a district change for the district with the most roads, beside
// the same statements run directly on SQLite tables loaded from the sample data.
#include "support/bench_main.h"
#include "support/form_fixture.h"

#include "data/reference_tables.h"
#include "platform/db/sqlite_functions.h"

#include <QApplication>
#include <QFile>
#include <QHash>

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

namespace {

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

const QString kSampleData = QStringLiteral(PROJECT1_SAMPLE_DATA);
// This pair is fixed here, whereas the city with the most districts is counted from the files at
// each start. If the sample data changes, nothing below notices that another district now has more
// roads.
const char* const kRoadsCity = "桃園市";
const char* const kRoadsDistrict = "中壢區";

// Both are filled in main's set-up step and released in its last one. The form benchmarks use
// window alone, the floors plain alone.
std::unique_ptr<testsupport::FormFixture> window;
sqlite3* plain = nullptr;

// Splits at every comma with no notion of quotes, so a field must not contain one. Blank lines are
// dropped, and the header stays as row 0, which callers skip or use themselves. A file that cannot
// be opened throws.
QList<QStringList> readCsv(const QString& name)
{
    QFile file(kSampleData + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + name.toStdString());
    QList<QStringList> rows;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line).remove(QLatin1Char('\r'));
        if (!text.isEmpty())
            rows << text.split(QLatin1Char(','));
    }
    return rows;
}

// The city whose districts are the most, counted in block.csv.
QString cityWithMostDistricts()
{
    QHash<QString, int> districts;
    const QList<QStringList> blocks = readCsv(QStringLiteral("block.csv"));
    // Starts at 1 to pass over the header. Each remaining row is one district and adds one to its
    // city's code.
    for (qsizetype i = 1; i < blocks.size(); ++i)
        ++districts[blocks[i].at(0)];
    QString code;
    // Only a strictly greater count replaces the choice, so on a tie the code met first in the
    // hash's order stays.
    for (auto it = districts.cbegin(); it != districts.cend(); ++it)
        if (code.isEmpty() || it.value() > districts.value(code))
            code = it.key();
    // The count is keyed by code, but the form's box and the statements are given the name, so the
    // code is looked up here.
    for (const QStringList& city : readCsv(QStringLiteral("city.csv")))
        if (city.at(0) == code)
            return city.at(1);
    throw std::runtime_error("block.csv names a city that city.csv lacks");
}

void exec(const char* statement)
{
    char* error = nullptr;
    if (sqlite3_exec(plain, statement, nullptr, nullptr, &error) != SQLITE_OK)
        throw std::runtime_error(error ? error : "sqlite3_exec failed");
}

// One plain table per CSV file, every column text with the engine's collation, as its copies have.
void loadTable(const QString& table, const QString& csv)
{
    const QList<QStringList> rows = readCsv(csv);
    QStringList columns;
    QStringList marks;
    // The header decides both the columns and the number of placeholders: four names give ?,?,?,?
    // in the INSERT.
    for (const QString& column : rows.first()) {
        columns << QStringLiteral("\"%1\" TEXT COLLATE %2").arg(column, QString::fromLatin1(db::detail::kTextCollation));
        marks << QStringLiteral("?");
    }
    exec(QStringLiteral("CREATE TABLE \"%1\" (%2)").arg(table, columns.join(QStringLiteral(", "))).toUtf8().constData());
    const QByteArray insert = QStringLiteral("INSERT INTO \"%1\" VALUES (%2)").arg(table, marks.join(QLatin1Char(','))).toUtf8();
    sqlite3_stmt* statement = nullptr;
    // Prepared only after the CREATE TABLE above has run, since SQLite resolves the table's name
    // while preparing.
    sqlite3_prepare_v2(plain, insert.constData(), -1, &statement, nullptr);
    // One transaction around all the rows spares SQLite a commit for each INSERT.
    exec("BEGIN");
    for (qsizetype r = 1; r < rows.size(); ++r) {
        for (qsizetype c = 0; c < rows[r].size(); ++c) {
            const QByteArray value = rows[r][c].toUtf8();
            // Parameters count from 1, hence c + 1. SQLITE_TRANSIENT makes SQLite take its own
            // copy, because value is gone before the statement is stepped.
            sqlite3_bind_text(statement, int(c + 1), value.constData(), int(value.size()), SQLITE_TRANSIENT);
        }
        sqlite3_step(statement);
        // A reset keeps the bound values, so each row needs as many fields as the header to
        // replace those of the row before.
        sqlite3_reset(statement);
    }
    exec("COMMIT");
    sqlite3_finalize(statement);
}

void openPlainDatabase()
{
    sqlite3_open(":memory:", &plain);
    // SQLite keeps registered functions per connection, so this one needs its own registration
    // besides the engine's.
    if (db::detail::registerAccessFunctions(plain) != SQLITE_OK)
        throw std::runtime_error("cannot register the functions");
    loadTable(QStringLiteral("city"), QStringLiteral("city.csv"));
    loadTable(QStringLiteral("block"), QStringLiteral("block.csv"));
    loadTable(QStringLiteral("address"), QStringLiteral("address.csv"));
}

// Prepares, binds, steps every row reading the shown column, finalizes: what each refill asks
// of SQLite. Returns the rows.
int runStatement(const QString& text, const QStringList& params, int shownColumn)
{
    const QByteArray sql = text.toUtf8();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(plain, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(plain));
    for (qsizetype i = 0; i < params.size(); ++i) {
        const QByteArray value = params[i].toUtf8();
        sqlite3_bind_text(statement, int(i + 1), value.constData(), int(value.size()), SQLITE_TRANSIENT);
    }
    int rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        // Reading the text is part of the cost being compared, and DoNotOptimize keeps the
        // compiler from dropping the unused result.
        benchmark::DoNotOptimize(sqlite3_column_text(statement, shownColumn));
        ++rows;
    }
    sqlite3_finalize(statement);
    return rows;
}

// The columns of the engine's copies, in the tables' order: the shown ones.
constexpr int kPlainDistrictColumn = 2; // block: cityno, areano, areanm, codeno
// Result columns count from 0, unlike bound parameters, so the fifth column, roadnm, is 4.
constexpr int kPlainRoadColumn = 4;     // address: CODENO, CITYNO, areano, roadno, roadnm

// Handles the events already queued, so that what setText leaves behind is not charged to the
// timed emit.
void settle()
{
    QApplication::processEvents();
}

// Only the emit is timed. Events still queued when it returns wait for the next round's settle(),
// with the clock paused.
void cityChange(benchmark::State& state, const QString& city)
{
    TForm1& form = window->form();
    for (auto _ : state) {
        state.PauseTiming();
        form.CB_city->setText(city);
        settle();
        state.ResumeTiming();
        emit form.CB_city->changed();
    }
    state.counters["districts"] = form.CB_Block->count();
    state.counters["roads"] = form.CB_Address->count();
    // Checked once, after the last round: no message box may have come up, and the address line
    // must hold the city alone, with no district or road after it.
    if (!window->boxes().boxes().empty() || form.Ed6->text() != city)
        state.SkipWithError("the city change failed");
}

void blockChange(benchmark::State& state)
{
    TForm1& form = window->form();
    // The city is chosen once, before the loop, so each round times the district's change alone.
    // For the check at the end, Ed6 must read 桃園市中壢區.
    form.CB_city->setText(s(kRoadsCity));
    emit form.CB_city->changed();
    for (auto _ : state) {
        state.PauseTiming();
        form.CB_Block->setText(s(kRoadsDistrict));
        settle();
        state.ResumeTiming();
        emit form.CB_Block->changed();
    }
    state.counters["roads"] = form.CB_Address->count();
    if (!window->boxes().boxes().empty() || form.Ed6->text() != s(kRoadsCity) + s(kRoadsDistrict))
        state.SkipWithError("the district change failed");
}

void floorCityChange(benchmark::State& state, const QString& city)
{
    int districts = 0;
    int roads = 0;
    for (auto _ : state) {
        districts = runStatement(reference::kDistrictStatement, {city}, kPlainDistrictColumn);
        // A city change refills two lists, so its floor runs two statements. The road statement
        // takes the city twice, on either side of the district.
        roads = runStatement(reference::kRoadStatement, {city, QString(), city}, kPlainRoadColumn);
    }
    state.counters["districts"] = districts;
    state.counters["roads"] = roads;
}

void floorBlockChange(benchmark::State& state)
{
    int roads = 0;
    // Built before the loop, so the rounds time the statement and not the making of its
    // parameters.
    const QStringList params{s(kRoadsCity), s(kRoadsDistrict), s(kRoadsCity)};
    for (auto _ : state)
        roads = runStatement(reference::kRoadStatement, params, kPlainRoadColumn);
    state.counters["roads"] = roads;
}

} // namespace

int main(int argc, char** argv)
{
    return bench::run(
        argc, argv,
        [] {
            window = std::make_unique<testsupport::FormFixture>(QStringLiteral("commondb1.mdb"));
            openPlainDatabase();
            const QString city = cityWithMostDistricts();
            // The first use copies block and address; that is measured elsewhere.
            TForm1& form = window->form();
            // Goes through the same signals as the timed rounds, city before district, so the
            // copying is over before any benchmark is registered.
            form.CB_city->setText(s(kRoadsCity));
            emit form.CB_city->changed();
            form.CB_Block->setText(s(kRoadsDistrict));
            emit form.CB_Block->changed();

            benchmark::RegisterBenchmark("lookups/CB_cityChange", cityChange, city)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("lookups/floor_sqlite_city_statements", floorCityChange, city)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("lookups/CB_BlockChange", blockChange)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("lookups/floor_sqlite_block_statement", floorBlockChange)
                ->Unit(benchmark::kMillisecond);
        },
        [] {
            // Released here and not with the other globals after main, since Qt widgets must not
            // outlive the QApplication.
            window.reset();
            // sqlite3_close refuses while a statement is open, which is why loadTable and
            // runStatement finalize theirs.
            sqlite3_close(plain);
        });
}
