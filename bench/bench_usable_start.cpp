// From exec to the first usable pick, as a clerk waits for it: Project1 (a copy beside a copy of
// commondb1.mdb, the ODBC configuration of its own, XDG_CACHE_HOME of its own) started on an X
// server of its own; when its window's first paint is seen (XDamage), the focus and Down into
// the city box (XTEST), timed until the address line (Ed6) shows the line that Down leaves. Its
// processor time up to then (user and system, the window and every process it started: the
// table reader), and, once settled (the pick done, idle for a second), the proportional memory
// of the same processes. Started cold (an empty XDG_CACHE_HOME: the first start after the install
// or after the file changed) and warm (where the program ran once on the same file before and
// was closed once settled: a clerk's everyday start).
//
// Floors, started and timed the same way: the window's 24 widgets bare with the cities read
// through the same unixODBC and Access driver, the districts and roads from bare SQLite, the
// city change's lookups on the Down (probes/usable_floor.cpp); and the same window with its
// cities from bare SQLite too, which tells what the driver's connection itself costs.
#include "support/bench_main.h"
#include "support/clerk_window.h"
#include "support/office.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

constexpr int kStartsPerRun = 3;
constexpr int kSettledMs = 1000;

bench::Office* office = nullptr;
bench::Looks programLooks;
bench::Looks driverFloorLooks;
bench::Looks sqliteFloorLooks;

enum class Start { ProgramWarm, ProgramCold, FloorDriver, FloorSqlite };

struct Run {
    bench::ClerkStart start;
    const bench::Looks* looks;
    const bench::WindowAreas* areas;
    std::string coldCache; // removed after the run
};

Run runOf(Start start)
{
    switch (start) {
    case Start::ProgramWarm:
        return {office->programStart(0, office->warmCache(0)), &programLooks, &office->programAreas(), {}};
    case Start::ProgramCold: {
        const std::string cache = office->newCache();
        return {office->programStart(0, cache), &programLooks, &office->programAreas(), cache};
    }
    case Start::FloorDriver:
        return {office->floorStart(0, "driver"), &driverFloorLooks, &office->floorAreas(), {}};
    case Start::FloorSqlite:
        return {office->floorStart(0, "sqlite"), &sqliteFloorLooks, &office->floorAreas(), {}};
    }
    throw std::logic_error("no such start");
}

double ms(std::int64_t ns) { return double(ns) / 1e6; }
double mib(std::int64_t bytes) { return double(bytes) / 1048576.0; }

void startToUsablePick(benchmark::State& state, Start kind)
{
    double cpu = 0, windowCpu = 0, firstPaint = 0, pss = 0, pssAnon = 0, processes = 0, extraDowns = 0;
    for (auto _ : state) {
        const Run run = runOf(kind);
        try {
            bench::Clerk clerk(office->x(0), office->server(0), *run.areas);
            clerk.startAndPick(run.start, run.looks);
            state.SetIterationTime(double(clerk.pickNs() - clerk.execNs()) / 1e9);
            cpu += ms(clerk.cpuAtPickNs());
            windowCpu += ms(clerk.windowCpuAtPickNs());
            firstPaint += ms(clerk.firstPaintNs() - clerk.execNs());
            extraDowns += clerk.extraDowns();
            clerk.waitUntilIdle(kSettledMs);
            const bench::ProportionalMemory memory = clerk.memory();
            pss += mib(memory.pssBytes);
            pssAnon += mib(memory.pssAnonBytes);
            processes += memory.processes;
            if (const int code = clerk.close(); code != 0)
                throw std::runtime_error("the program ended with " + std::to_string(code));
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            break;
        }
        if (!run.coldCache.empty())
            bench::Office::removeCache(run.coldCache);
    }
    const auto average = [](double sum) { return benchmark::Counter(sum, benchmark::Counter::kAvgIterations); };
    state.counters["cpu_ms"] = average(cpu);
    state.counters["window_cpu_ms"] = average(windowCpu);
    state.counters["first_paint_ms"] = average(firstPaint);
    state.counters["pss_mib"] = average(pss);
    state.counters["pss_anon_mib"] = average(pssAnon);
    state.counters["processes"] = average(processes);
    state.counters["extra_downs"] = average(extraDowns);
}

// One untimed run to learn the looks the line takes on; for the program it also leaves its
// warm cache as a clerk's earlier day would.
// BENCH_LOOKS (a folder) keeps them as PNG images.
bench::Looks learnLooks(const bench::ClerkStart& start, const bench::WindowAreas& areas, const char* name)
{
    bench::Clerk clerk(office->x(0), office->server(0), areas);
    clerk.startAndPick(start, nullptr);
    clerk.waitUntilIdle(kSettledMs);
    clerk.close();
    const bench::Looks looks = clerk.learnedLooks();
    if (const char* folder = std::getenv("BENCH_LOOKS")) {
        bench::saveLook(looks.beforePick, areas.line, std::string(folder) + "/" + name + "-before.png");
        bench::saveLook(looks.afterPick, areas.line, std::string(folder) + "/" + name + "-after.png");
    }
    return looks;
}

// USABLE_START_PERF (a folder): the program's warm start profiled from exec to the pick, three
// times (perf record, the table reader with it, the stacks unwound from their DWARF data), into
// perf-1.data ... perf-3.data there; and once with the program's debug lines timed from its
// exec (timeline.txt).
void profileStarts(const std::string& folder)
{
    {
        bench::ClerkStart start = office->programStart(0, office->warmCache(0));
        start.environment.push_back("QT_LOGGING_RULES=project1.*.debug=true");
        start.environment.push_back("QT_MESSAGE_PATTERN=%{time process} %{pid} %{category}: %{message}");
        start.errorFile = folder + "/timeline.txt";
        bench::Clerk clerk(office->x(0), office->server(0), office->programAreas());
        clerk.startAndPick(start, &programLooks);
        std::printf("timeline: first paint %.1f ms, the pick %.1f ms from exec\n",
                    double(clerk.firstPaintNs() - clerk.execNs()) / 1e6, double(clerk.pickNs() - clerk.execNs()) / 1e6);
        clerk.waitUntilIdle(kSettledMs);
        clerk.close();
    }
    const std::string perf = bench::findInPath("perf");
    if (perf.empty())
        throw std::runtime_error("perf is not installed (package linux-perf)");
    for (int run = 1; run <= 3; ++run) {
        const std::string data = folder + "/perf-" + std::to_string(run) + ".data";
        bench::Clerk clerk(office->x(0), office->server(0), office->programAreas());
        clerk.startAndPick(office->programStartUnder(
                               {perf, "record", "-q", "-F", "1999", "--call-graph", "dwarf,16384", "-o", data, "--"}, 0,
                               office->warmCache(0)),
                           &programLooks);
        clerk.interrupt();
        std::printf("profiled: %s, exec to the pick %.1f ms under perf\n", data.c_str(),
                    double(clerk.pickNs() - clerk.execNs()) / 1e6);
    }
}

std::unique_ptr<bench::Office> made;

void setUp()
{
    made = std::make_unique<bench::Office>(1);
    office = made.get();
    programLooks = learnLooks(office->programStart(0, office->warmCache(0)), office->programAreas(), "Project1");
    driverFloorLooks = learnLooks(office->floorStart(0, "driver"), office->floorAreas(), "floor_same_driver");
    sqliteFloorLooks = learnLooks(office->floorStart(0, "sqlite"), office->floorAreas(), "floor_sqlite_cities");
    if (const char* folder = std::getenv("USABLE_START_PERF"))
        profileStarts(folder);
    bench::registerTimed("usable_start/Project1_warm", kStartsPerRun, startToUsablePick, Start::ProgramWarm);
    bench::registerTimed("usable_start/Project1_cold", kStartsPerRun, startToUsablePick, Start::ProgramCold);
    bench::registerTimed("usable_start/floor_same_driver", kStartsPerRun, startToUsablePick, Start::FloorDriver);
    bench::registerTimed("usable_start/floor_sqlite_cities", kStartsPerRun, startToUsablePick, Start::FloorSqlite);
}

} // namespace

int main(int argc, char** argv)
{
    XInitThreads();
    return bench::run(argc, argv, setUp, [] { made.reset(); });
}
