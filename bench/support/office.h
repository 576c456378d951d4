#pragma once
// A terminal server's office for the benchmarks of a clerk's start: one installed program (a copy
// of Project1 beside a copy of commondb1.mdb and its table reader), one ODBC configuration that
// every clerk shares (ODBCSYSINI: the driver registered, odbc.ini holding other data sources
// too), and for each clerk an X server (Xvfb) and a home of their own (XDG_CACHE_HOME,
// XDG_RUNTIME_DIR, the user's odbc.ini). The program measured is PROJECT1 when it is set
// (a Project1 of any build, its project1-reader beside it), else this build's.
#include "support/clerk_window.h"
#include "support/xvfb_server.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace bench {

class Office {
public:
    // Prepares the folders and starts an X server for each clerk; the floor's lists file is
    // written here too, once, read through the driver.
    explicit Office(int clerks);
    ~Office();

    int clerks() const { return int(desks_.size()); }
    XSession& x(int clerk) const;
    pid_t server(int clerk) const;
    std::string programPath() const; // the installed copy

    // The program's start for a clerk, with that cache folder as XDG_CACHE_HOME.
    ClerkStart programStart(int clerk, const std::string& cache) const;
    // The bare window's start for a clerk, its cities read "driver" or "sqlite".
    ClerkStart floorStart(int clerk, const char* cities) const;
    // The program's start under another command (a profiler), the program's path last.
    ClerkStart programStartUnder(const std::vector<std::string>& command, int clerk, const std::string& cache) const;

    // The clerk's own cache folder, kept from run to run (warm once the program has run in it).
    std::string warmCache(int clerk) const;
    // An empty cache folder, for a cold start; removed again by removeCache.
    std::string newCache();
    static void removeCache(const std::string& folder);

    // The shared odbc.ini without the program's own section, and whether that section is there.
    QByteArray odbcIniBesideOurSection() const;
    bool odbcIniHoldsOurSection() const;

    const WindowAreas& programAreas() const { return programAreas_; }
    const WindowAreas& floorAreas() const { return floorAreas_; }

private:
    struct Desk;
    std::string path(const std::string& name) const;
    std::vector<std::string> environment(int clerk, const std::string& cache) const;

    QTemporaryDir root_;
    std::vector<std::unique_ptr<Desk>> desks_;
    WindowAreas programAreas_;
    WindowAreas floorAreas_;
    int caches_ = 0;
};

} // namespace bench
