#pragma once
// What every benchmark program shares: one Qt application (offscreen unless told otherwise)
// around Google Benchmark's run; for the benchmarks of programs started afresh, the folder they
// start from and, on X, the display they are measured on.
#include "support/program_folder.h"
#include "support/x_session.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <initializer_list>
#include <memory>

namespace bench {

// Creates the application, calls registerAll (which may also build what the benchmarks share),
// runs the benchmarks the command line selects, then calls teardown while the application
// still exists. A registerAll that throws is told on stderr, teardown runs, and run returns 1.
int run(int argc, char** argv, const std::function<void()>& registerAll, const std::function<void()>& teardown = {});

// Where the measured programs run: offscreen, or on the X display through XTEST and XDamage.
enum class Platform { Offscreen, Xcb };

// What the benchmarks of started programs share: the folder they start from, and the X session
// they are measured through (none offscreen).
struct ProgramRun {
    explicit ProgramRun(Platform platform);
    std::unique_ptr<XSession> x;
    ProgramFolder folder;
};

// An executable copied into the folder, under the name it starts by there.
struct Program {
    const char* executable;
    const char* name;
};

// As run(), with the folder (the programs copied into it) and on X the session made before
// registerAll; teardown (which ends what still runs) comes before both go.
int runPrograms(int argc, char** argv, Platform platform, std::initializer_list<Program> programs,
                const std::function<void(ProgramRun&)>& registerAll, const std::function<void()>& teardown = {});

// Registers a benchmark that times itself (SetIterationTime), in milliseconds, with that many
// iterations (0: as many as Google Benchmark chooses).
template <class Function, class... Args>
benchmark::internal::Benchmark* registerTimed(const char* name, int iterations, Function function, Args... args)
{
    benchmark::internal::Benchmark* registered =
        benchmark::RegisterBenchmark(name, function, args...)->UseManualTime()->Unit(benchmark::kMillisecond);
    if (iterations > 0)
        registered->Iterations(iterations);
    return registered;
}

} // namespace bench
