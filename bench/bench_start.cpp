// Start to window shown: the program (a copy of it beside a copy of commondb1.mdb, ODBCSYSINI a
// temporary folder with the driver registered) from its process start to the end of its show
// event, beside an empty window of the same size started the same way and mdb-export of the
// city table, the one table the show event needs; and the empty window with one caption in the
// window's Chinese font, which tells how much of the start the fonts take.
#include "support/bench_main.h"
#include "support/fixtures.h"
#include "support/process_timing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

std::unique_ptr<QTemporaryDir> folder;
std::vector<std::string> environment;

std::string inFolder(const char* name) { return QDir(folder->path()).filePath(QString::fromLatin1(name)).toStdString(); }

void copyInto(const QString& from, const char* name)
{
    const QString to = QString::fromStdString(inFolder(name));
    if (!QFile::copy(from, to))
        throw std::runtime_error("cannot copy " + from.toStdString());
    QFile(to).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void prepareFolder()
{
    folder = std::make_unique<QTemporaryDir>();
    if (!testsupport::registerDriver(folder->path(), QStringLiteral(PROJECT1_SETUP_LIBRARY)))
        throw std::runtime_error("registering the Access driver failed");
    copyInto(QStringLiteral(PROJECT1_START_PROBE), "Project1");
    copyInto(QStringLiteral(PROJECT1_START_FLOOR), "EmptyWindow");
    copyInto(testsupport::fixture(QStringLiteral("commondb1.mdb")), "commondb1.mdb");
    QDir(folder->path()).mkdir(QStringLiteral("runtime"));
    QFile(QString::fromStdString(inFolder("runtime"))).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment = {"ODBCSYSINI=" + folder->path().toStdString(), "ODBCINI=" + inFolder("user-odbc.ini"),
                   "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + inFolder("runtime")};
}

void timeShown(benchmark::State& state, const char* program, const char* argument)
{
    std::vector<std::string> command{inFolder(program)};
    if (*argument)
        command.emplace_back(argument);
    const std::string errors = inFolder("stderr.txt");
    for (auto _ : state) {
        const bench::ProgramRun run = bench::runProgram(command, environment, true, errors);
        if (run.exitCode != 0 || run.reportedNs == 0) {
            QFile log(QString::fromStdString(errors));
            log.open(QIODevice::ReadOnly);
            std::fprintf(stderr, "%s", log.readAll().constData());
            state.SkipWithError("the program did not show its window");
            return;
        }
        state.SetIterationTime(double(run.reportedNs - run.startedNs) / 1e9);
    }
}

void exportCity(benchmark::State& state)
{
    const std::string file = inFolder("commondb1.mdb");
    for (auto _ : state) {
        const bench::ProgramRun run = bench::runProgram({"/usr/bin/mdb-export", file, "city"});
        if (run.exitCode != 0) {
            state.SkipWithError("mdb-export failed");
            return;
        }
        state.SetIterationTime(double(run.endedNs - run.startedNs) / 1e9);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return bench::run(
        argc, argv,
        [] {
            prepareFolder();
            benchmark::RegisterBenchmark("start/Project1_to_FormShow", timeShown, "Project1", "")
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("start/floor_empty_window", timeShown, "EmptyWindow", "")
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            // Not a floor: what the fonts alone add to the empty window, to read the figure by.
            benchmark::RegisterBenchmark("start/window_with_one_chinese_caption", timeShown, "EmptyWindow", "--text")
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("start/floor_mdb_export_city", exportCity)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        },
        [] { folder.reset(); });
}
