#pragma once
// One clerk's window, timed from outside the program as the clerk waits for it: started on an X
// display of its own, given the focus when its window is first drawn whole (as a window manager
// gives it), Down sent into the city box at that moment, and timed until the address line (Ed6)
// shows the line that Down leaves; then, once settled, its memory, keys typed into Ed5 at a
// steady pace, and the close a window manager's close button asks for.
//
// Every wait follows progress instead of the clock: it goes on while the program (the window and
// every process it started) or the clerk's X server use a processor, and fails, with what it
// last saw, once they have used none for the stall time (BENCH_STALL_MS, default 10 s).
#include "support/process_timing.h"
#include "support/process_tree.h"
#include "support/x_session.h"

#include <QRect>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

using Look = std::vector<std::uint32_t>;

// Where a window's boxes lie in it, in its own coordinates: the address line (Ed6) and the
// sub-number box (Ed5), which the keys go into.
struct WindowAreas {
    QRect line;
    QRect subNumber;
};
// The areas a probe prints with --areas (see probes/probe_report.h), run offscreen.
WindowAreas readWindowAreas(const std::vector<std::string>& arguments, const std::vector<std::string>& environment);

// The looks the address line takes on in a run: before the pick, once Down has picked the first
// city, and then with Ed5 holding nothing (index 0) or one digit d (index d).
struct Looks {
    Look beforePick;
    Look afterPick;
    std::array<Look, 10> withSubNumber;
};

// Writes a look of an area of that size as a PNG image, to see what a run compared.
void saveLook(const Look& look, const QRect& area, const std::string& file);

// A program's start: its command line, the environment added to the benchmark's, and the file
// its standard error goes to.
struct ClerkStart {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string errorFile;
};

// The keys typed into Ed5 by typeKeys: a digit, BackSpace, the next digit, ... (1 to 9, again).
unsigned long subNumberKey(int key);
int subNumberAfter(int key); // the digit Ed5 holds after that key, 0 for none

class Clerk {
public:
    // x: a connection to the clerk's own display; server: that display's X server, watched for
    // progress beside the program.
    Clerk(XSession& x, pid_t server, const WindowAreas& areas);
    ~Clerk();
    Clerk(const Clerk&) = delete;
    Clerk& operator=(const Clerk&) = delete;

    // Starts the program and times it to its first usable pick. With looks, the pick ends when
    // the line shows looks->afterPick; without (to learn the looks), once the program is idle
    // and the line has changed. When the program has gone idle (a quarter of a second) with the
    // line unchanged, Down did nothing (the list was not there yet): it is sent again, as a
    // clerk would press it again (extraDowns).
    void startAndPick(const ClerkStart& start, const Looks* looks);
    // Waits until neither the program nor its X server has used a processor for quietMs.
    void waitUntilIdle(int quietMs);
    // Clicks into Ed5, and waits until the program is idle again.
    void focusSubNumber();
    // Types count keys into Ed5 (subNumberKey), key k at startNs + k * intervalNs; returns
    // each key's time from its press to the line showing it or a later key's look.
    std::vector<std::int64_t> typeKeys(const Looks& looks, std::int64_t startNs, int count, std::int64_t intervalNs);
    // Asks the window to close; returns the program's exit code once it has ended.
    int close();
    // Interrupts the program started (SIGINT: a profiler ends its recording); returns once it
    // has ended.
    void interrupt();

    // The line's look now, and the learned looks of a run started without them.
    Look lineLook();
    Looks learnedLooks() const { return learned_; }
    // Learns withSubNumber by typing each digit, then BackSpace, waiting for each look.
    void learnSubNumberLooks();

    pid_t pid() const;
    std::int64_t execNs() const { return execNs_; }
    std::int64_t firstPaintNs() const { return firstPaintNs_; }
    std::int64_t pickNs() const { return pickNs_; }
    std::int64_t cpuAtPickNs() const { return cpuAtPickNs_; } // the window and what it started
    std::int64_t windowCpuAtPickNs() const { return windowCpuAtPickNs_; } // the window's own process
    int extraDowns() const { return extraDowns_; }
    ProportionalMemory memory() const;

private:
    struct Activity;
    // True while the program or the server advance; throws, with what was last seen, once
    // they have not for the stall time.
    void checkProgress(const char* stage);
    std::string lastSeen() const;
    std::string describe(const Look& look) const;
    Look waitForNewLook(const Look& old, const char* stage); // the line differs and the program is idle

    XSession& x_;
    pid_t server_;
    WindowAreas areas_;
    std::unique_ptr<RunningProgram> program_;
    std::unique_ptr<Activity> activity_;
    XWindow window_ = 0;
    std::string errorFile_;
    Looks learned_;
    const Looks* looks_ = nullptr;
    Look lastLook_;
    std::int64_t execNs_ = 0;
    std::int64_t firstPaintNs_ = 0;
    std::int64_t pickNs_ = 0;
    std::int64_t cpuAtPickNs_ = 0;
    std::int64_t windowCpuAtPickNs_ = 0;
    int extraDowns_ = 0;
};

// The time a wait without progress fails after, in ns (BENCH_STALL_MS, default 10 s).
std::int64_t stallNs();

} // namespace bench
