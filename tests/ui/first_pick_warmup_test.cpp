// The window's warm-up of the names' first drawing, after the tables are copied ahead: it draws
// every character the lists can show, and a close or the window's end while it runs stops it.
#include "support/form_fixture.h"

#include "data/lookups.h"
#include "ui/first_pick_warmup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

using testsupport::FormFixture;

namespace {

constexpr int kBoundMs = 60000;

// Runs the event loop one pass at a time until the condition holds or the bound passes.
bool waitFor(const std::function<bool()>& condition)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < kBoundMs) {
        QApplication::processEvents(QEventLoop::AllEvents);
        QTest::qSleep(1);
    }
    return condition();
}

int distinctCharacters(const QStringList& names)
{
    QSet<char32_t> seen;
    for (const QString& name : names)
        for (const char32_t character : name.toUcs4())
            if (character > u' ')
                seen.insert(character);
    return int(seen.size());
}

} // namespace

// The national list: the roads come in many pages.
TEST(WindowFirstPick, DrawsEveryCharacterOfTheListsOnceTheTablesAreCopied)
{
    FormFixture fixture(QStringLiteral("commondb1.mdb"));
    TForm1& form = fixture.form();
    ASSERT_TRUE(waitFor([&] { return form.firstPickWarmup() && form.firstPickWarmup()->finished(); }));
    QStringList names;
    for (const reference::Lookup* every : {&reference::kEveryCity, &reference::kEveryDistrict, &reference::kEveryRoad}) {
        qint64 from = 0;
        names << reference::readEveryName(form.DB1.DatabaseName(), *every, from, 1 << 20);
    }
    EXPECT_GT(distinctCharacters(names), 0);
    EXPECT_EQ(form.firstPickWarmup()->charactersFound(), distinctCharacters(names));
    EXPECT_EQ(form.firstPickWarmup()->charactersDrawn(), distinctCharacters(names));
    EXPECT_FALSE(form.firstPickWarmup()->running());
    EXPECT_TRUE(fixture.boxes().boxes().empty()) << fixture.boxes().texts().join('|').toStdString();
}

enum class End { Close, Destroy };
void PrintTo(End end, std::ostream* out) { *out << (end == End::Close ? "closed" : "destroyed"); }

class WindowFirstPickEnd : public ::testing::TestWithParam<End> {};

// The national list has thousands of characters: many slices, so the end comes between two.
TEST_P(WindowFirstPickEnd, EndingTheWindowWhileItDrawsStopsIt)
{
    FormFixture fixture(QStringLiteral("commondb1.mdb"));
    TForm1& form = fixture.form();
    auto drawing = [&] { return form.firstPickWarmup() && form.firstPickWarmup()->charactersDrawn() > 0; };
    ASSERT_TRUE(waitFor(drawing));
    const ui::FirstPickWarmup& warmup = *form.firstPickWarmup();
    ASSERT_FALSE(warmup.finished());
    if (GetParam() == End::Close) {
        form.close();
        EXPECT_FALSE(warmup.running());
        const int drawn = warmup.charactersDrawn();
        QTest::qWait(300);
        EXPECT_EQ(warmup.charactersDrawn(), drawn);
        EXPECT_FALSE(warmup.finished());
        EXPECT_FALSE(form.DB1.Connected());
    } else {
        fixture.destroyForm();
        QTest::qWait(300); // a slice or a late tick would come now, to a window that is gone
    }
    EXPECT_TRUE(fixture.boxes().boxes().empty()) << fixture.boxes().texts().join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Window, WindowFirstPickEnd, ::testing::Values(End::Close, End::Destroy),
                         [](const ::testing::TestParamInfo<End>& param) {
                             return std::string(param.param == End::Close ? "Closed" : "Destroyed");
                         });
