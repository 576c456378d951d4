// Times the window's start and its first city pick on the national sample, offscreen:
//   first_pick ahead      the tables copied ahead while the window is idle after its first paint
//   first_pick on-demand  the pick right after the start, copying them on the spot
// and prints, for the copy ahead, the longest the event loop was kept from a key meanwhile.
#include "support/fixtures.h"
#include "support/form_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

double milliseconds(QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

double pickCity(TForm1& form, const char* city)
{
    QElapsedTimer timer;
    timer.start();
    form.CB_city->setText(QString::fromUtf8(city));
    form.CB_cityChange(form.CB_city);
    return milliseconds(timer);
}

// Runs the event loop for a while, noting the longest turn a zero timer had to wait.
double idle(int forMs)
{
    QElapsedTimer sinceTick, total;
    double longest = 0;
    QTimer tick;
    tick.setInterval(0);
    int turn = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // The first turn is the first paint's, which is not the copy's.
        if (turn++ > 0)
            longest = std::max(longest, milliseconds(sinceTick));
        sinceTick.start();
    });
    sinceTick.start();
    total.start();
    tick.start();
    while (total.elapsed() < forMs)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return longest;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool ahead = argc > 1 && QByteArray(argv[1]) == "ahead";
    QElapsedTimer timer;
    timer.start();
    testsupport::FormFixture fixture(QStringLiteral("commondb1.mdb"), false);
    const double created = milliseconds(timer);
    timer.start();
    fixture.form().show(); // FormShow: the city list
    const double shown = milliseconds(timer);
    double longestTurn = 0;
    if (ahead) {
        // From the first paint on, which the copy ahead waits for.
        if (!QTest::qWaitForWindowExposed(&fixture.form()))
            return 2;
        longestTurn = idle(1000);
    }
    const double first = pickCity(fixture.form(), "花蓮縣");
    const double later = pickCity(fixture.form(), "臺北市");
    std::printf(
        "%s: window created (FormCreate) %.1f ms, FormShow %.1f ms, first city pick %.1f ms, later pick %.1f ms",
        ahead ? "ahead" : "on-demand", created, shown, first, later);
    if (ahead)
        std::printf(", longest event-loop turn while copying ahead %.1f ms", longestTurn);
    std::printf("\n");
    return fixture.boxes().boxes().empty() ? 0 : 1;
}
