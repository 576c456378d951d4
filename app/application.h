#pragma once
// The program's main: initialise the application, create the window, run the message loop
// until the window is closed.
#include <functional>

class TForm1;

namespace app {

// What a test program or tool may do at two points of the start; the program itself passes none.
struct RunHooks {
    std::function<void(TForm1&)> whileBuilding; // while the window is built, before its create event
    std::function<void(TForm1&)> whenRunning; // once the message loop runs
};

// Returns the process's exit code: 0 after the window was closed, 1 after a fatal failure
// while the window was being built.
int run(int& argc, char** argv, const RunHooks& hooks = {});

// Builds the window and runs its create event, as the start does.
TForm1* createForm(const RunHooks& hooks = {});

} // namespace app
