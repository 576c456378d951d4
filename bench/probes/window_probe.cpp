// The program as it starts, with one addition through the start's hooks, for the benchmark that
// starts it:
//   --watch      once the message loop runs, prints the window and Ed6's area, then runs on;
//   --areas      once the message loop runs, prints the window and Ed6's area, then the same
//                for Ed5, and closes the window;
//   --keystroke  the same, with an address in the boxes above Ed5, the focus in Ed5 and the
//                caret steady (a blinking caret draws on its own);
//   --memory N   once the message loop runs, has the engine copy all three tables, fills them
//                from the sample data with the roads N times over, prints the resident memory
//                and the memory SQLite holds, in bytes, and closes the window;
//   --after-lookup N X  the roads N times over, the window X pixels to the right, a city and
//                a district picked, the focus in CB_city; prints the window and CB_Block's area
//                (probes/after_lookup.h).
#include "app/application.h"
#include "platform/controls/TComboBox.h"
#include "platform/controls/TEdit.h"
#include "probes/after_lookup.h"
#include "probes/probe_report.h"
#include "support/sample_tables.h"
#include "ui/TForm1.h"

#include <QApplication>
#include <QFile>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void fillAddressAboveEd5(TForm1& form)
{
    form.CB_city->setText(QString::fromUtf8("宜蘭縣"));
    form.CB_Block->setText(QString::fromUtf8("礁溪鄉"));
    form.ED->setText(QString::fromUtf8("玉田"));
    form.CB_Address->setText(QString::fromUtf8("中山路２段"));
    form.Ed1->setText(QStringLiteral("5"));
    form.Ed2->setText(QStringLiteral("3"));
    form.Ed3->setText(QStringLiteral("12"));
    form.Ed4->setText(QStringLiteral("4"));
    form.Ed5->setFocus(Qt::OtherFocusReason);
}

long long residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "--watch";
    app::RunHooks hooks;
    if (mode == "--keystroke") {
        hooks.whileBuilding = [](TForm1&) { QApplication::setCursorFlashTime(0); };
        hooks.whenRunning = [](TForm1& form) {
            fillAddressAboveEd5(form);
            probe::reportWatchedArea(*form.Ed6);
        };
    } else if (mode == "--memory" && argc > 2) {
        const int times = std::atoi(argv[2]);
        bench::rememberOpenedDatabases();
        hooks.whenRunning = [times](TForm1& form) {
            bench::copyAllTables();
            bench::fillFromSampleData(bench::lastOpenedDatabase(), times);
            std::printf("%lld %lld\n", residentBytes(), static_cast<long long>(sqlite3_memory_used()));
            std::fflush(stdout);
            form.close();
        };
    } else if (mode == "--after-lookup" && argc > 3) {
        const int times = std::atoi(argv[2]);
        const int offsetX = std::atoi(argv[3]);
        bench::rememberOpenedDatabases();
        hooks.whileBuilding = [](TForm1&) { QApplication::setCursorFlashTime(0); };
        hooks.whenRunning = [times, offsetX](TForm1& form) { probe::readyForKeyAfterLookup(form, times, offsetX); };
    } else if (mode == "--areas") {
        hooks.whenRunning = [](TForm1& form) {
            probe::reportWatchedArea(*form.Ed6);
            probe::reportWatchedArea(*form.Ed5);
            form.close();
        };
    } else {
        hooks.whenRunning = [](TForm1& form) { probe::reportWatchedArea(*form.Ed6); };
    }
    return app::run(argc, argv, hooks);
}
