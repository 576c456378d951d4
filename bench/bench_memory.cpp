// Resident memory once the reference tables are copied: the program (offscreen, started from a
// folder of its own) has its engine copy city, block and address, fills the copies from the
// sample data with the roads ten times over, and reports its resident set; beside the same with
// the tables filled once, today's size. The counter resident_bytes is the figure; sqlite_bytes
// tells how much of it the statement database holds.
#include "support/bench_main.h"
#include "support/process_timing.h"
#include "support/program_folder.h"

#include <sstream>
#include <string>

namespace {

bench::ProgramFolder* folder = nullptr;

void residentMemory(benchmark::State& state, int times)
{
    double bytes = 0;
    double sqliteBytes = 0;
    for (auto _ : state) {
        bench::RunningProgram program({folder->path("Project1"), "--memory", std::to_string(times)},
                                      folder->environment("offscreen"), folder->path("stderr.txt"));
        std::istringstream report(program.readLine(120000));
        report >> bytes >> sqliteBytes;
        if (program.wait() != 0 || bytes <= 0) {
            state.SkipWithError("the program did not report its memory");
            return;
        }
        state.SetIterationTime(double(bench::monotonicNs() - program.startedNs()) / 1e9);
    }
    state.counters["resident_bytes"] = bytes;
    state.counters["sqlite_bytes"] = sqliteBytes; // of it, what the statement database holds
}

} // namespace

int main(int argc, char** argv)
{
    return bench::runPrograms(argc, argv, bench::Platform::Offscreen, {{PROJECT1_WINDOW_PROBE, "Project1"}},
                              [](bench::ProgramRun& run) {
                                  folder = &run.folder;
                                  bench::registerTimed("memory/tenfold_roads", 1, residentMemory, 10);
                                  bench::registerTimed("memory/floor_today", 1, residentMemory, 1);
                              });
}
