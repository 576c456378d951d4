// The address line per keystroke: FinallAdrs and the write of Ed6, on a full address, beside
// the concatenation of the same nine strings.
#include "support/bench_main.h"
#include "support/form_fixture.h"

#include <QSignalBlocker>

#include <chrono>
#include <memory>

namespace {

std::unique_ptr<testsupport::FormFixture> window;

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

// The one box that changes between keystrokes, and its two texts.
const char* const kFloorTexts[] = {"1", "2"};

void fillAddress(TForm1& form)
{
    form.CB_city->setText(s("宜蘭縣"));
    form.CB_Block->setText(s("礁溪鄉"));
    form.ED->setText(s("玉田"));
    form.CB_Address->setText(s("中山路２段"));
    form.Ed1->setText(QStringLiteral("5"));
    form.Ed2->setText(QStringLiteral("3"));
    form.Ed3->setText(QStringLiteral("12"));
    form.Ed4->setText(QStringLiteral("4"));
    form.Ed5->setText(QStringLiteral("1"));
}

// The change event of the box the user types into, timed from the event to Ed6 written; the
// box's own new text is set beforehand, outside the time.
void composition(benchmark::State& state)
{
    TForm1& form = window->form();
    fillAddress(form);
    const QString texts[] = {QString::fromLatin1(kFloorTexts[0]), QString::fromLatin1(kFloorTexts[1])};
    std::size_t turn = 0;
    for (auto _ : state) {
        turn ^= 1;
        {
            const QSignalBlocker quiet(form.Ed5);
            form.Ed5->setText(texts[turn]);
        }
        const auto start = std::chrono::steady_clock::now();
        form.EDChange(form.Ed5);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    if (form.Ed6->text() != s("宜蘭縣礁溪鄉玉田村中山路２段5巷3弄12號4樓之") + texts[turn])
        state.SkipWithError("the address line is not the full address");
}

void concatenation(benchmark::State& state)
{
    const QString boxes[] = {s("宜蘭縣"), s("礁溪鄉"), s("玉田"), s("中山路２段"), QStringLiteral("5"),
                             QStringLiteral("3"), QStringLiteral("12"), QStringLiteral("4")};
    const QString last[] = {QString::fromLatin1(kFloorTexts[0]), QString::fromLatin1(kFloorTexts[1])};
    std::size_t turn = 0;
    for (auto _ : state) {
        turn ^= 1;
        QString line;
        for (const QString& box : boxes)
            line += box;
        line += last[turn];
        benchmark::DoNotOptimize(line);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return bench::run(
        argc, argv,
        [] {
            window = std::make_unique<testsupport::FormFixture>(QStringLiteral("commondb1.mdb"));
            benchmark::RegisterBenchmark("composition/FinallAdrs_and_Ed6", composition)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark("composition/floor_concatenate_nine", concatenation)
                ->Unit(benchmark::kMicrosecond);
        },
        [] { window.reset(); });
}
