// A cold start on screen: the program (a copy of it beside a copy of commondb1.mdb, ODBCSYSINI a
// folder of its own with the driver registered) from its spawn until the X server has reported
// every pixel of its window drawn; beside a window of the same size and place with the same 24
// plain Qt widgets at the same places in the same fonts, with no data (bench/probes/
// widgets_floor.cpp), and, kept so that the series stays comparable, an empty window of that
// size with one Chinese caption (the same fonts loaded); all started and timed the same way.
// And the program's start with a large shared odbc.ini (1,000 other data sources, 1 MB) beside
// its start with an empty one: a data source costs what its own section costs.
#include "support/bench_main.h"
#include "support/process_timing.h"
#include "support/program_folder.h"
#include "support/x_session.h"

#include <QFile>

#include <memory>
#include <stdexcept>

namespace {

bench::ProgramFolder* folder = nullptr;
std::unique_ptr<bench::ProgramFolder> busyFolder; // its odbc.ini holds 1,000 other data sources
bench::XSession* x = nullptr;

constexpr int kOtherDataSources = 1000;

// An office's shared odbc.ini: many data sources, each with a long description, ours not among them.
void writeOtherDataSources(const bench::ProgramFolder& into)
{
    QFile file(QString::fromStdString(into.path("odbc.ini")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw std::runtime_error("cannot write odbc.ini");
    for (int source = 0; source < kOtherDataSources; ++source)
        file.write(
            QStringLiteral(
                "[office%1]\nDriver=Microsoft Access Driver (*.mdb)\nDatabase=/srv/share/office/db%1/commondb1.mdb\n"
                "Description=%2\nFIL=MS Access\nUID=\n\n")
                .arg(source, 4, 10, QLatin1Char('0'))
                .arg(QString(900, QLatin1Char('x')))
                .toUtf8());
}

double ms(std::int64_t ns) { return double(ns) / 1e6; }

// Where each start's wall time went, averaged over the runs: the window's own process running
// and waiting for a processor, and the same for the processes it started (the table reader).
struct StartShares {
    std::int64_t wallNs = 0;
    bench::SchedulerTimes program;
    bench::SchedulerTimes children;
    bench::ProcessCounts counts;
    int runs = 0;

    void add(std::int64_t wall, const bench::RunningProgram& run)
    {
        wallNs += wall;
        program += bench::schedulerTimes(run.pid());
        counts += bench::processCounts(run.pid());
        for (const pid_t child : bench::childProcesses(run.pid()))
            children += bench::schedulerTimes(child);
        ++runs;
    }

    void report(benchmark::State& state) const
    {
        if (runs == 0)
            return;
        state.counters["run_ms"] = ms(program.runNs) / runs;
        state.counters["waiting_for_cpu_ms"] = ms(program.waitingNs) / runs;
        state.counters["blocked_ms"] = ms(wallNs - program.runNs - program.waitingNs) / runs;
        state.counters["page_faults"] = double(counts.minorFaults) / runs;
        state.counters["user_ms"] = ms(counts.userNs) / runs;
        state.counters["system_ms"] = ms(counts.systemNs) / runs;
        state.counters["children_run_ms"] = ms(children.runNs) / runs;
        state.counters["children_waiting_for_cpu_ms"] = ms(children.waitingNs) / runs;
    }
};

void startUntilDrawn(benchmark::State& state, const bench::ProgramFolder* from, const char* program)
{
    StartShares shares;
    for (auto _ : state) {
        x->watchNewWindows();
        bench::RunningProgram run({from->path(program)}, from->environment("xcb"), from->path("stderr.txt"));
        const std::int64_t drawn = x->waitForNewWindowDrawn(20000);
        if (drawn == 0) {
            state.SkipWithError("the window was not drawn");
            return;
        }
        state.SetIterationTime(double(drawn - run.startedNs()) / 1e9);
        shares.add(drawn - run.startedNs(), run);
    }
    shares.report(state);
}

} // namespace

int main(int argc, char** argv)
{
    const std::initializer_list<bench::Program> programs{{PROJECT1_EXECUTABLE, "Project1"},
                                                         {PROJECT1_START_FLOOR, "EmptyWindow"},
                                                         {PROJECT1_WIDGETS_FLOOR, "BareWidgets"}};
    return bench::runPrograms(
        argc, argv, bench::Platform::Xcb, programs,
        [](bench::ProgramRun& run) {
            x = run.x.get();
            folder = &run.folder;
            busyFolder = std::make_unique<bench::ProgramFolder>();
            busyFolder->addProgram(QStringLiteral(PROJECT1_EXECUTABLE), "Project1");
            writeOtherDataSources(*busyFolder);
            bench::registerTimed("start/Project1_window_drawn", 0, startUntilDrawn, folder, "Project1");
            bench::registerTimed("start/floor_same_24_plain_widgets", 0, startUntilDrawn, folder, "BareWidgets");
            bench::registerTimed("start/floor_window_one_chinese_caption", 0, startUntilDrawn, folder, "EmptyWindow");
            bench::registerTimed("start/Project1_window_drawn_1000_other_data_sources", 0, startUntilDrawn,
                                 busyFolder.get(), "Project1");
        },
        [] { busyFolder.reset(); });
}
