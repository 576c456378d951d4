#pragma once
// The engine's copies of the reference tables at other sizes: the statement database is found as
// SQLite opens it (no hook in the engine), and its tables are filled again from the sample data
// (tests/fixtures/sample-data/*.csv, the same rows as commondb1.mdb), the roads any number of
// times over. No tool here writes .mdb files, so this is how the window meets a larger national
// table through its own statements, lists and indexes.
struct sqlite3;

namespace bench {

// From now on, remembers each SQLite database this process opens.
void rememberOpenedDatabases();
// The database opened last: the engine's statement database once a window has connected.
sqlite3* lastOpenedDatabase();

// Replaces the rows of city, block and address with those of the sample files, the roads
// `times` times: every district keeps its roads and gains times - 1 copies of each, under a
// name and a code of their own. The tables keep their columns and indexes. Returns the roads.
long fillFromSampleData(sqlite3* database, int times);

// Has the engine copy all three tables of the window's database DB1.
void copyAllTables();

} // namespace bench
