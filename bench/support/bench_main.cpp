#include "support/bench_main.h"

#include <QApplication>

#include <cstdio>
#include <exception>

namespace bench {

int run(int argc, char** argv, const std::function<void()>& registerAll, const std::function<void()>& teardown)
{
    benchmark::Initialize(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // A set-up that fails (a window that never draws, a look never reached) ends the run with
    // what it saw, what it started ended first.
    try {
        registerAll();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        if (teardown)
            teardown();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (teardown)
        teardown();
    return 0;
}

ProgramRun::ProgramRun(Platform platform) : x(platform == Platform::Xcb ? std::make_unique<XSession>() : nullptr) {}

int runPrograms(int argc, char** argv, Platform platform, std::initializer_list<Program> programs,
                const std::function<void(ProgramRun&)>& registerAll, const std::function<void()>& teardown)
{
    std::unique_ptr<ProgramRun> shared;
    return run(
        argc, argv,
        [&] {
            shared = std::make_unique<ProgramRun>(platform);
            for (const Program& program : programs)
                shared->folder.addProgram(QString::fromUtf8(program.executable), program.name);
            registerAll(*shared);
        },
        [&] {
            if (teardown)
                teardown();
            shared.reset();
        });
}

} // namespace bench
