#include "support/bench_main.h"

#include <QApplication>

namespace bench {

int run(int argc, char** argv, const std::function<void()>& registerAll, const std::function<void()>& teardown)
{
    benchmark::Initialize(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (teardown)
        teardown();
    return 0;
}

} // namespace bench
