#pragma once
// What every benchmark program shares: one Qt application (offscreen unless told otherwise)
// around Google Benchmark's run.
#include <benchmark/benchmark.h>

#include <functional>

namespace bench {

// Creates the application, calls registerAll (which may also build what the benchmarks share),
// runs the benchmarks the command line selects, then calls teardown while the application
// still exists.
int run(int argc, char** argv, const std::function<void()>& registerAll, const std::function<void()>& teardown = {});

} // namespace bench
