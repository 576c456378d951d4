// A district change at ten times the roads: the window (offscreen) on commondb1.mdb, its engine's
// copies then filled from the sample data with every district's roads ten times over (8,900 for
// 中壢區 of 桃園市, the district with the most), the change event of that district timed until
// the roads list is filled, Ed6 written and the window repainted. The floor is the least the
// same work costs: the same 8,900 rows walked with bare SQLite (the same statement shape, the
// same index) into a bare QComboBox's model, a bare line edit written and the window repainted
// (support/bare_road_list.h). Kept beside it so that the series stays comparable: the same
// change with the tables filled once, today's size. All in the same run.
#include "support/bare_road_list.h"
#include "support/bench_main.h"
#include "support/form_fixture.h"
#include "support/sample_data.h"
#include "support/sample_tables.h"
#include "ui/first_pick_warmup.h"

#include <QApplication>
#include <QElapsedTimer>

#include <memory>

namespace {

const char* const kCity = "桃園市";
const char* const kDistrict = "中壢區";

std::unique_ptr<testsupport::FormFixture> window;
std::unique_ptr<bench::BareRoadList> bareList;
std::unique_ptr<bench::BareRoadList> plainTextList;
int tenfoldRoads = 0; // what the window lists for the district at ten times the roads
int filledTimes = 0;

using testsupport::s;

// Fills the tables only when the size differs from the last run's: filling ten times the roads
// takes a second or more.
void fillTables(int times)
{
    if (filledTimes == times)
        return;
    // The engine's database, as it was the last opened before the bare floor opens its own.
    static sqlite3* const engineDatabase = bench::lastOpenedDatabase();
    bench::fillFromSampleData(engineDatabase, times);
    filledTimes = times;
    TForm1& form = window->form();
    form.CB_city->setText(s(kCity));
    emit form.CB_city->changed();
}

void districtChange(benchmark::State& state, int times)
{
    fillTables(times);
    TForm1& form = window->form();
    // The change's own time and the repaint's, apart, for the profile.
    QElapsedTimer stage;
    qint64 changeNs = 0;
    qint64 paintNs = 0;
    int changes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        form.CB_Block->setText(s(kDistrict));
        QApplication::processEvents();
        state.ResumeTiming();
        stage.start();
        emit form.CB_Block->changed();
        changeNs += stage.nsecsElapsed();
        stage.start();
        QApplication::processEvents(); // the repaint
        paintNs += stage.nsecsElapsed();
        ++changes;
    }
    if (changes > 0) {
        state.counters["change_ms"] = double(changeNs) / 1e6 / changes;
        state.counters["paint_ms"] = double(paintNs) / 1e6 / changes;
    }
    state.counters["roads"] = form.CB_Address->count();
    if (!window->boxes().boxes().empty() || form.Ed6->text() != s(kCity) + s(kDistrict))
        state.SkipWithError("the district change failed");
}

void bareDistrictChange(benchmark::State& state, bench::BareRoadList* list)
{
    for (auto _ : state)
        list->refill(s(kCity), s(kDistrict));
    state.counters["roads"] = list->roads();
    const bench::BareRoadList::Shares shares = list->takeShares();
    if (shares.refills > 0) {
        state.counters["walk_ms"] = double(shares.walkNs) / 1e6 / shares.refills;
        state.counters["fill_ms"] = double(shares.fillNs) / 1e6 / shares.refills;
        state.counters["paint_ms"] = double(shares.paintNs) / 1e6 / shares.refills;
    }
    if (list->roads() != tenfoldRoads)
        state.SkipWithError("the bare lookup did not list the same roads");
}

} // namespace

int main(int argc, char** argv)
{
    return bench::run(
        argc, argv,
        [] {
            bench::rememberOpenedDatabases();
            window = std::make_unique<testsupport::FormFixture>(QStringLiteral("commondb1.mdb"));
            // The first pick copies block and address; the fills below then replace their rows.
            TForm1& form = window->form();
            // The warm-up after the copy ahead is idle work of its own; the change is timed
            // without it, at either size.
            QElapsedTimer waited;
            waited.start();
            while ((!form.firstPickWarmup() || form.firstPickWarmup()->running()) && waited.elapsed() < 60000)
                QApplication::processEvents(QEventLoop::AllEvents, 50);
            form.CB_city->setText(s(kCity));
            emit form.CB_city->changed();
            benchmark::RegisterBenchmark("district/tenfold_roads", districtChange, 10)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("district/floor_today", districtChange, 1)->Unit(benchmark::kMillisecond);
            // The bare copy is taken of the tables at ten times the roads.
            fillTables(10);
            sqlite3* const engineDatabase = bench::lastOpenedDatabase();
            bareList =
                std::make_unique<bench::BareRoadList>(engineDatabase, bench::BareRoadList::Text::AsAccessComparesIt);
            plainTextList = std::make_unique<bench::BareRoadList>(engineDatabase, bench::BareRoadList::Text::Plain);
            form.CB_Block->setText(s(kDistrict));
            emit form.CB_Block->changed();
            tenfoldRoads = form.CB_Address->count();
            benchmark::RegisterBenchmark("district/floor_bare_sqlite_combo_tenfold", bareDistrictChange, bareList.get())
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("district/floor_bare_sqlite_plain_text_tenfold", bareDistrictChange,
                                         plainTextList.get())
                ->Unit(benchmark::kMillisecond);
        },
        [] {
            plainTextList.reset();
            bareList.reset();
            window.reset();
        });
}
