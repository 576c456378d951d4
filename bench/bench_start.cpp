// A cold start on screen: the program (a copy of it beside a copy of commondb1.mdb, ODBCSYSINI a
// folder of its own with the driver registered) from its spawn until the X server has reported
// every pixel of its window drawn; beside a window of the same size and place with the same 24
// plain Qt widgets at the same places in the same fonts, with no data (bench/probes/
// widgets_floor.cpp), and, kept so that the series stays comparable, an empty window of that
// size with one Chinese caption (the same fonts loaded); all started and timed the same way.
#include "support/bench_main.h"
#include "support/process_timing.h"
#include "support/program_folder.h"
#include "support/x_session.h"

#include <memory>

namespace {

std::unique_ptr<bench::ProgramFolder> folder;
std::unique_ptr<bench::XSession> x;

void startUntilDrawn(benchmark::State& state, const char* program)
{
    for (auto _ : state) {
        x->watchNewWindows();
        bench::RunningProgram run({folder->path(program)}, folder->environment("xcb"), folder->path("stderr.txt"));
        const std::int64_t drawn = x->waitForNewWindowDrawn(20000);
        if (drawn == 0) {
            state.SkipWithError("the window was not drawn");
            return;
        }
        state.SetIterationTime(double(drawn - run.startedNs()) / 1e9);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return bench::run(
        argc, argv,
        [] {
            x = std::make_unique<bench::XSession>();
            folder = std::make_unique<bench::ProgramFolder>();
            folder->addProgram(QStringLiteral(PROJECT1_EXECUTABLE), "Project1");
            folder->addProgram(QStringLiteral(PROJECT1_START_FLOOR), "EmptyWindow");
            folder->addProgram(QStringLiteral(PROJECT1_WIDGETS_FLOOR), "BareWidgets");
            benchmark::RegisterBenchmark("start/Project1_window_drawn", startUntilDrawn, "Project1")
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("start/floor_same_24_plain_widgets", startUntilDrawn, "BareWidgets")
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("start/floor_window_one_chinese_caption", startUntilDrawn, "EmptyWindow")
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        },
        [] {
            x.reset();
            folder.reset();
        });
}
