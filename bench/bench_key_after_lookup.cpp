// A key behind a lookup, on screen: the window with 桃園市 and 中壢區 in its boxes and the focus
// in the city box; Down picks the next city (the district and road lookups run, the roads of
// 中壢區 are cleared) and Enter follows at once, as a clerk types on; timed from the Enter until
// the X server has drawn the district box as that Enter leaves it (entered: light blue, empty).
// Beside it, the same Enter sent once the city change has been drawn and the window is quiet.
// Both on the national sample and at ten times the roads, each in a window of its own.
#include "support/bench_main.h"
#include "support/process_timing.h"
#include "support/program_folder.h"
#include "support/x_session.h"

#include <X11/keysym.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kKeysPerRun = 12;
constexpr int kSettleMs = 200;

struct Target {
    std::unique_ptr<bench::RunningProgram> program;
    bench::WatchedArea watched;
    std::vector<std::uint32_t> entered; // the district box as the Enter leaves it
};

bench::ProgramFolder* folder = nullptr;
bench::XSession* x = nullptr;
Target national;
Target tenfold;

// F9 puts 桃園市 and 中壢區 back, with the focus in the city box (bench/probes/after_lookup.h).
void readyAgain()
{
    x->sendKey(XK_F9);
    x->settle(kSettleMs);
}

Target launch(int times, int offsetX)
{
    Target target;
    target.program = std::make_unique<bench::RunningProgram>(
        std::vector<std::string>{folder->path("Project1"), "--after-lookup", std::to_string(times),
                                 std::to_string(offsetX)},
        folder->environment("xcb"), folder->path("stderr.txt"));
    target.watched = bench::readWatchedArea(*target.program, 120000); // the roads filled first
    x->watch(target.watched.window);
    x->settle(kSettleMs);
    x->focus(target.watched.window);
    readyAgain();
    x->sendKey(XK_Down);
    x->settle(kSettleMs);
    x->sendKey(XK_Return);
    x->settle(kSettleMs);
    target.entered = x->pixels(target.watched.window, target.watched.area);
    return target;
}

void enterAfterCityChange(benchmark::State& state, const Target* target, bool rightAfter)
{
    const bench::WatchedArea& watched = target->watched;
    x->focus(watched.window);
    x->settle(kSettleMs);
    for (auto _ : state) {
        readyAgain();
        x->sendKey(XK_Down);
        if (!rightAfter)
            x->settle(kSettleMs);
        const std::int64_t sent = x->sendKey(XK_Return);
        const std::int64_t drawn = x->waitForLook(watched.window, watched.area, target->entered, 5000);
        if (drawn == 0) {
            state.SkipWithError("the district box was not drawn as the Enter leaves it");
            return;
        }
        state.SetIterationTime(double(drawn - sent) / 1e9);
        x->settle(kSettleMs);
    }
}

void add(const char* name, const Target* target, bool rightAfter)
{
    bench::registerTimed(name, kKeysPerRun, enterAfterCityChange, target, rightAfter);
}

} // namespace

int main(int argc, char** argv)
{
    return bench::runPrograms(
        argc, argv, bench::Platform::Xcb, {{PROJECT1_WINDOW_PROBE, "Project1"}},
        [](bench::ProgramRun& run) {
            x = run.x.get();
            folder = &run.folder;
            national = launch(1, 0);
            tenfold = launch(10, 500);
            add("key_after_lookup/national_enter_after_city_change", &national, true);
            add("key_after_lookup/national_floor_enter_alone", &national, false);
            add("key_after_lookup/tenfold_enter_after_city_change", &tenfold, true);
            add("key_after_lookup/tenfold_floor_enter_alone", &tenfold, false);
        },
        [] {
            national = {};
            tenfold = {};
        });
}
