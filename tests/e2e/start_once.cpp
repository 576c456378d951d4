// The program as it starts, with one addition through the start's hook: once the message loop
// runs, it prints how many cities the list holds and closes the window. A test can so start
// many copies at once and wait for each to end. A message box is closed at once and printed;
// the exit code is then 3.
#include "app/application.h"
#include "support/form_fixture.h"
#include "ui/TForm1.h"

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    std::unique_ptr<testsupport::MessageBoxRecorder> boxes;
    QStringList shown;
    app::RunHooks hooks;
    hooks.whileBuilding = [&](TForm1&) { boxes = std::make_unique<testsupport::MessageBoxRecorder>(); };
    hooks.whenRunning = [&](TForm1& form) {
        std::printf("cities %d\n", form.CB_city->count());
        std::fflush(stdout);
        form.close();
        shown = boxes->texts();
        boxes.reset();
    };
    const int code = app::run(argc, argv, hooks);
    for (const QString& text : shown)
        std::fprintf(stderr, "message box: %s\n", qPrintable(text));
    return shown.isEmpty() ? code : 3;
}
