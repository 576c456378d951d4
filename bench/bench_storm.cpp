// A login storm on one terminal server: N clerks start the program at once, each on an X server
// of their own (Xvfb), all with the one shared ODBC configuration (ODBCSYSINI, odbc.ini holding
// other data sources too), each with an XDG_CACHE_HOME of their own: warm (the program ran in
// it once before on the same file and was closed once settled: the everyday morning) and cold
// (empty: the first morning after the install or after the file changed). Each window is timed
// as bench_usable_start times one: from exec until the address line shows the line that Down,
// sent at its first paint, leaves; then, once settled, the proportional memory of the window
// and the processes it started; then keys at 20 ms a key into Ed5 of every window at once, each
// timed from its press until the address line shows it. Every start must succeed, every window
// close when asked, and odbc.ini must stay byte for byte what it was outside the program's own
// section. Floor: the same storm of the bare window with the same widgets, its cities through
// the same driver, its lists from bare SQLite (probes/usable_floor.cpp).
//
// STORM_SIZES (default "1 10 25 50") lists the storms; STORM_MAX (default 50) leaves out the
// larger ones; STORM_COLD=0 leaves out the cold storms; STORM_KEYS (default 40) keys a window;
// STORM_KEYS_OUT (a file) gets every key's time, a line each: storm, window, key, ms.
#include "support/bench_main.h"
#include "support/clerk_window.h"
#include "support/office.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <barrier>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

constexpr int kSettledMs = 1000;
constexpr std::int64_t kKeyIntervalNs = 20'000'000;
constexpr std::int64_t kKeysLeadNs = 50'000'000; // from the last window settled to the first key

bench::Office* office = nullptr;
bench::Looks programLooks;
bench::Looks floorLooks;

enum class Kind { ProgramWarm, ProgramCold, Floor };

int environmentNumber(const char* name, int otherwise)
{
    const char* set = std::getenv(name);
    return set && *set ? std::atoi(set) : otherwise;
}

std::vector<int> stormSizes()
{
    const char* set = std::getenv("STORM_SIZES");
    std::istringstream listed(set && *set ? set : "1 10 25 50");
    const int largest = environmentNumber("STORM_MAX", 50);
    std::vector<int> sizes;
    for (int size = 0; listed >> size;)
        if (size > 0 && size <= largest)
            sizes.push_back(size);
    return sizes;
}

// What one clerk's window gave, or why it failed.
struct ClerkFigures {
    double pickMs = 0;
    double cpuMs = 0;
    double pssMib = 0;
    double pssAnonMib = 0;
    int extraDowns = 0;
    std::vector<double> keyMs;
    std::string failure;
};

// The clerks meet twice: before the starts, so that they start together, and once every window
// has settled, so that the keys go into every window at once. A clerk that fails leaves both.
struct Meetings {
    explicit Meetings(int clerks) : started(clerks), settled(clerks, KeysStart{this}) {}

    struct KeysStart {
        Meetings* meetings;
        void operator()() noexcept { meetings->keysStartNs = bench::monotonicNs() + kKeysLeadNs; }
    };
    std::barrier<> started;
    std::barrier<KeysStart> settled;
    std::int64_t keysStartNs = 0;
};

bench::ClerkStart startOf(Kind kind, int clerk, const std::string& coldCache)
{
    switch (kind) {
    case Kind::ProgramWarm:
        return office->programStart(clerk, office->warmCache(clerk));
    case Kind::ProgramCold:
        return office->programStart(clerk, coldCache);
    case Kind::Floor:
        return office->floorStart(clerk, "driver");
    }
    throw std::logic_error("no such start");
}

ClerkFigures runClerk(Kind kind, int clerk, const std::string& coldCache, Meetings& meetings, int keys)
{
    ClerkFigures figures;
    bool started = false, settled = false;
    try {
        const bench::Looks& looks = kind == Kind::Floor ? floorLooks : programLooks;
        bench::Clerk window(office->x(clerk), office->server(clerk),
                            kind == Kind::Floor ? office->floorAreas() : office->programAreas());
        const bench::ClerkStart start = startOf(kind, clerk, coldCache);
        started = true;
        meetings.started.arrive_and_wait();
        window.startAndPick(start, &looks);
        figures.pickMs = double(window.pickNs() - window.execNs()) / 1e6;
        figures.cpuMs = double(window.cpuAtPickNs()) / 1e6;
        figures.extraDowns = window.extraDowns();
        window.waitUntilIdle(kSettledMs);
        const bench::ProportionalMemory memory = window.memory();
        figures.pssMib = double(memory.pssBytes) / 1048576.0;
        figures.pssAnonMib = double(memory.pssAnonBytes) / 1048576.0;
        window.focusSubNumber();
        settled = true;
        meetings.settled.arrive_and_wait();
        for (const std::int64_t key : window.typeKeys(looks, meetings.keysStartNs, keys, kKeyIntervalNs))
            figures.keyMs.push_back(double(key) / 1e6);
        if (const int code = window.close(); code != 0)
            throw std::runtime_error("the program ended with " + std::to_string(code));
    } catch (const std::exception& error) {
        figures.failure = "window " + std::to_string(clerk) + ": " + error.what();
        if (!started)
            meetings.started.arrive_and_drop();
        if (!settled)
            meetings.settled.arrive_and_drop();
    }
    return figures;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t rank = std::size_t(std::max(1.0, std::ceil(fraction * double(values.size()))));
    return values[std::min(rank, values.size()) - 1];
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One storm of clerks windows; throws with the first failure when any start, pick, key or close
// failed, or odbc.ini changed outside the program's section.
std::vector<ClerkFigures> storm(Kind kind, int clerks, int keys)
{
    std::vector<std::string> coldCaches;
    for (int clerk = 0; clerk < clerks && kind == Kind::ProgramCold; ++clerk)
        coldCaches.push_back(office->newCache());
    const QByteArray odbcIniBefore = office->odbcIniBesideOurSection();
    Meetings meetings(clerks);
    std::vector<ClerkFigures> figures(static_cast<std::size_t>(clerks));
    {
        std::vector<std::jthread> threads;
        for (int clerk = 0; clerk < clerks; ++clerk)
            threads.emplace_back([&, clerk] {
                figures[std::size_t(clerk)] = runClerk(
                    kind, clerk, coldCaches.empty() ? std::string() : coldCaches[std::size_t(clerk)], meetings, keys);
            });
    }
    for (const std::string& cache : coldCaches)
        bench::Office::removeCache(cache);
    int failed = 0;
    std::string first;
    for (const ClerkFigures& window : figures)
        if (!window.failure.empty() && failed++ == 0)
            first = window.failure;
    if (failed > 0)
        throw std::runtime_error(std::to_string(failed) + " of " + std::to_string(clerks) + " windows failed; "
                                 + first);
    if (office->odbcIniBesideOurSection() != odbcIniBefore)
        throw std::runtime_error("odbc.ini changed outside the program's own section");
    if (kind != Kind::Floor && !office->odbcIniHoldsOurSection())
        throw std::runtime_error("odbc.ini does not hold the program's data source");
    return figures;
}

void writeKeyTimes(const std::string& storm, const std::vector<ClerkFigures>& figures)
{
    const char* file = std::getenv("STORM_KEYS_OUT");
    if (!file || !*file)
        return;
    std::ofstream out(file, std::ios::app);
    for (std::size_t window = 0; window < figures.size(); ++window)
        for (std::size_t key = 0; key < figures[window].keyMs.size(); ++key)
            out << storm << ' ' << window << ' ' << key << ' ' << figures[window].keyMs[key] << '\n';
}

void runStorm(benchmark::State& state, Kind kind, int clerks)
{
    const int keys = environmentNumber("STORM_KEYS", 40);
    for (auto _ : state) {
        std::vector<ClerkFigures> figures;
        try {
            figures = storm(kind, clerks, keys);
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
        std::vector<double> picks, cpu, pss, pssAnon, keyTimes;
        int extraDowns = 0;
        for (const ClerkFigures& window : figures) {
            picks.push_back(window.pickMs);
            cpu.push_back(window.cpuMs);
            pss.push_back(window.pssMib);
            pssAnon.push_back(window.pssAnonMib);
            keyTimes.insert(keyTimes.end(), window.keyMs.begin(), window.keyMs.end());
            extraDowns += window.extraDowns;
        }
        writeKeyTimes(std::to_string(clerks)
                          + (kind == Kind::Floor             ? "/floor"
                                 : kind == Kind::ProgramWarm ? "/warm"
                                                             : "/cold"),
                      figures);
        state.SetIterationTime(median(picks) / 1e3);
        state.counters["pick_median_ms"] = median(picks);
        state.counters["pick_max_ms"] = *std::max_element(picks.begin(), picks.end());
        state.counters["cpu_median_ms"] = median(cpu);
        state.counters["pss_median_mib"] = median(pss);
        state.counters["pss_anon_median_mib"] = median(pssAnon);
        state.counters["key_p50_ms"] = percentile(keyTimes, 0.50);
        state.counters["key_p99_ms"] = percentile(keyTimes, 0.99);
        state.counters["windows"] = double(clerks);
        state.counters["extra_downs"] = double(extraDowns);
    }
}

// One untimed window to learn the looks the line takes on, with Ed5's digits.
bench::Looks learnLooks(const bench::ClerkStart& start, const bench::WindowAreas& areas)
{
    bench::Clerk clerk(office->x(0), office->server(0), areas);
    clerk.startAndPick(start, nullptr);
    clerk.waitUntilIdle(kSettledMs);
    clerk.learnSubNumberLooks();
    clerk.close();
    return clerk.learnedLooks();
}

std::unique_ptr<bench::Office> made;

void setUp()
{
    const std::vector<int> sizes = stormSizes();
    if (sizes.empty())
        throw std::runtime_error("no storm size (STORM_SIZES, STORM_MAX)");
    made = std::make_unique<bench::Office>(*std::max_element(sizes.begin(), sizes.end()));
    office = made.get();
    const std::string scratch = office->newCache();
    programLooks = learnLooks(office->programStart(0, scratch), office->programAreas());
    bench::Office::removeCache(scratch);
    floorLooks = learnLooks(office->floorStart(0, "driver"), office->floorAreas());
    // Every clerk's cache as a day's work leaves it: the program run once and closed.
    storm(Kind::ProgramWarm, office->clerks(), 0);
    const bool cold = environmentNumber("STORM_COLD", 1) != 0;
    for (const int size : sizes) {
        const std::string prefix = "storm/" + std::to_string(size) + "/";
        bench::registerTimed((prefix + "Project1_warm").c_str(), 1, runStorm, Kind::ProgramWarm, size);
        bench::registerTimed((prefix + "floor_same_driver").c_str(), 1, runStorm, Kind::Floor, size);
        if (cold)
            bench::registerTimed((prefix + "Project1_cold").c_str(), 1, runStorm, Kind::ProgramCold, size);
    }
}

} // namespace

int main(int argc, char** argv)
{
    XInitThreads();
    return bench::run(argc, argv, setUp, [] { made.reset(); });
}
