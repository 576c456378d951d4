// The first use of each table: city, block and address of commondb1.mdb copied through the
// ODBC stack into the engine on a fresh connection, beside mdb-export of the same three tables.
#include "support/bench_main.h"
#include "support/fixtures.h"
#include "support/process_timing.h"

#include "platform/db/engine.h"

#include <chrono>
#include <memory>
#include <string>

namespace {

const QString kDataSource = QStringLiteral("bench-first-use");
const QString kDatabaseName = QStringLiteral("BenchFirstUse");
const char* const kTables[] = {"city", "block", "address"};

std::unique_ptr<testsupport::OdbcSandbox> sandbox;
QString databaseFile;

// Rows of a copied table, read back through the engine.
int copiedRows(const char* table)
{
    db::TQuery query(QStringLiteral("Count"), kDatabaseName);
    db::TStringField rows(QStringLiteral("CountRows"), QStringLiteral("n"), 10);
    query.addField(rows);
    query.setSQL(QStringLiteral("select count(*) as n from ") + QString::fromLatin1(table));
    query.Open();
    return rows.AsString().toInt();
}

// Connects, then opens one query per table, which copies it; the time covers both, as the
// export's covers opening the file.
void engineCopy(benchmark::State& state)
{
    int rows = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto database = std::make_unique<db::TDatabase>(kDatabaseName);
        database->setAliasName(kDataSource);
        database->setConnected(true);
        for (const char* table : kTables) {
            db::TQuery query(QStringLiteral("Copy"), kDatabaseName);
            query.setSQL(QStringLiteral("select * from ") + QString::fromLatin1(table));
            query.Open();
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        rows = 0;
        for (const char* table : kTables)
            rows += copiedRows(table);
        database.reset();
    }
    state.counters["rows"] = rows;
}

void exportTables(benchmark::State& state)
{
    const std::string file = databaseFile.toStdString();
    for (auto _ : state) {
        std::int64_t spent = 0;
        for (const char* table : kTables) {
            const bench::ProgramRun run = bench::runProgram({"/usr/bin/mdb-export", file, table});
            if (run.exitCode != 0) {
                state.SkipWithError("mdb-export failed");
                return;
            }
            spent += run.endedNs - run.startedNs;
        }
        state.SetIterationTime(double(spent) / 1e9);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return bench::run(
        argc, argv,
        [] {
            sandbox = std::make_unique<testsupport::OdbcSandbox>();
            databaseFile = sandbox->copyFixture(QStringLiteral("commondb1.mdb"), QStringLiteral("commondb1.mdb"));
            sandbox->writeDataSource(kDataSource, databaseFile);
            benchmark::RegisterBenchmark("first_use/engine_copy_three_tables", engineCopy)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("first_use/floor_mdb_export_three_tables", exportTables)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        },
        [] { sandbox.reset(); });
}
