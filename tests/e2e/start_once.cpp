// The program as it starts, with one addition through the start's hook: once the message loop
// runs, it prints how many cities the list holds and how many roads 中壢區 of 桃園市 has (890 in
// the sample, none in tests/fixtures/small.mdb: which file was read), and closes the window. A
// test can so start many copies at once and wait for each to end. A message box is closed at
// once and printed; the exit code is then 3.
#include "app/application.h"
#include "platform/controls/TComboBox.h"
#include "platform/db/database_error.h"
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
        const int cities = form.CB_city->count();
        int roads = -1;
        try {
            form.CB_city->setText(QString::fromUtf8("桃園市"));
            form.CB_cityChange(form.CB_city);
            form.CB_Block->setText(QString::fromUtf8("中壢區"));
            form.CB_BlockChange(form.CB_Block);
            roads = form.CB_Address->count();
        } catch (const db::EDatabaseError& error) {
            std::fprintf(stderr, "lookup: %s\n", qPrintable(error.message()));
        }
        std::printf("cities %d roads %d\n", cities, roads);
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
