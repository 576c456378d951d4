// A keystroke on screen: a digit or Backspace sent through XTEST into Ed5 of the running program
// (an address in the boxes above it), timed until the X server reports Ed6 drawn anew. Beside
// it two floors: two bare QLineEdits of Ed5's and Ed6's size and font, the first's edit writing
// a fixed address line into the second, timed until the second is drawn anew (the same two
// boxes repainted); and, kept so that the series stays comparable, a bare QLineEdit of Ed5's
// size and font alone, timed until it is drawn anew. The three programs run side by side on the
// same display for the whole run.
#include "support/bench_main.h"
#include "support/process_timing.h"
#include "support/program_folder.h"
#include "support/x_session.h"

#include <X11/keysym.h>

#include <memory>

namespace {

// An even count, so that every run leaves the box as it found it (one digit typed, then erased).
constexpr int kKeysPerRun = 40;
constexpr int kQuietBeforeKeyMs = 20;
constexpr int kSettleMs = 300;

struct Target {
    std::unique_ptr<bench::RunningProgram> program;
    bench::WatchedArea watched;
};

bench::ProgramFolder* folder = nullptr;
bench::XSession* x = nullptr;
Target window;
Target bareEdit;
Target bareEdits;

Target launch(const char* name, const char* argument)
{
    Target target;
    std::vector<std::string> command{folder->path(name)};
    if (*argument)
        command.emplace_back(argument);
    target.program =
        std::make_unique<bench::RunningProgram>(command, folder->environment("xcb"), folder->path("stderr.txt"));
    target.watched = bench::readWatchedArea(*target.program);
    x->watch(target.watched.window);
    x->waitUntilShown(target.watched.window, 5000);
    return target;
}

void typeKeys(benchmark::State& state, const Target* target)
{
    const bench::WatchedArea& watched = target->watched;
    x->settle(kSettleMs);
    x->focus(watched.window);
    x->settle(kSettleMs); // the focus shown
    int turn = 0;
    for (auto _ : state) {
        const std::int64_t sent = x->sendKey(turn++ % 2 == 0 ? XK_1 : XK_BackSpace);
        const std::int64_t drawn = x->waitForDrawing(watched.window, watched.area, 5000);
        if (drawn == 0) {
            state.SkipWithError("the watched area was not drawn after the key");
            return;
        }
        state.SetIterationTime(double(drawn - sent) / 1e9);
        x->settle(kQuietBeforeKeyMs);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return bench::runPrograms(
        argc, argv, bench::Platform::Xcb, {{PROJECT1_WINDOW_PROBE, "Project1"}, {PROJECT1_LINE_EDIT_FLOOR, "LineEdit"}},
        [](bench::ProgramRun& run) {
            x = run.x.get();
            folder = &run.folder;
            window = launch("Project1", "--keystroke");
            bareEdit = launch("LineEdit", "");
            bareEdits = launch("LineEdit", "--with-line");
            bench::registerTimed("keystroke/Ed5_to_Ed6_drawn", kKeysPerRun, typeKeys, &window);
            bench::registerTimed("keystroke/floor_two_bare_line_edits_drawn", kKeysPerRun, typeKeys, &bareEdits);
            bench::registerTimed("keystroke/floor_bare_line_edit_drawn", kKeysPerRun, typeKeys, &bareEdit);
        },
        [] {
            window = {};
            bareEdit = {};
            bareEdits = {};
        });
}
