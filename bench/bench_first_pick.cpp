// The first city pick of the day on screen: the program started afresh, left alone for a second as
// a clerk would, then the Down key sent through XTEST into the city box (the first city of the
// list picked), timed until the X server reports Ed6 drawn with the city. The floor is a later
// pick of that same city in the same kind of run: Down twice, then Up back to the first city.
#include "support/bench_main.h"
#include "support/process_timing.h"
#include "support/program_folder.h"
#include "support/x_session.h"

#include <X11/keysym.h>

namespace {

constexpr int kStartsPerRun = 3;
constexpr int kThinkMs = 1000; // from the window drawn to the clerk's first key
constexpr int kBetweenKeysMs = 200;

bench::ProgramFolder* folder = nullptr;
bench::XSession* x = nullptr;

// The time from the key to Ed6 drawn, 0 when Ed6 was not drawn.
std::int64_t pick(const bench::WatchedArea& watched, unsigned long keysym)
{
    const std::int64_t sent = x->sendKey(keysym);
    const std::int64_t drawn = x->waitForDrawing(watched.window, watched.area, 10000);
    return drawn == 0 ? 0 : drawn - sent;
}

void pickCity(benchmark::State& state, bool first)
{
    for (auto _ : state) {
        bench::RunningProgram program({folder->path("Project1")}, folder->environment("xcb"),
                                      folder->path("stderr.txt"));
        const bench::WatchedArea watched = bench::readWatchedArea(program);
        x->watch(watched.window);
        x->waitUntilShown(watched.window, 2000);
        x->pause(kBetweenKeysMs);
        x->focus(watched.window);
        x->pause(kThinkMs);
        bool picked = true;
        if (!first) {
            // The first city, then the second: the tables are copied and the lists filled once.
            for (int earlier = 0; earlier < 2 && picked; ++earlier) {
                picked = pick(watched, XK_Down) > 0;
                x->pause(kBetweenKeysMs);
            }
        }
        const std::int64_t spent = picked ? pick(watched, first ? XK_Down : XK_Up) : 0;
        if (spent == 0) {
            state.SkipWithError("Ed6 was not drawn after the pick");
            return;
        }
        state.SetIterationTime(double(spent) / 1e9);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return bench::runPrograms(
        argc, argv, bench::Platform::Xcb, {{PROJECT1_WINDOW_PROBE, "Project1"}}, [](bench::ProgramRun& run) {
            x = run.x.get();
            folder = &run.folder;
            bench::registerTimed("first_pick/first_city_pick", kStartsPerRun, pickCity, true);
            bench::registerTimed("first_pick/floor_later_pick_same_city", kStartsPerRun, pickCity, false);
        });
}
