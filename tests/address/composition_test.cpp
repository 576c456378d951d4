/*
 * Checks that composeLine joins nine address parts into one line. Each row of the table holds the
 * parts by position and the line expected from them; the single parameterised test runs once per
 * row and compares the two. A part that is empty after trimming brings neither text nor its unit
 * word.
 */
#include "address/composition.h"
#include "support/case_names.h"
#include "support/sample_data.h"

#include <gtest/gtest.h>

namespace {

using testsupport::PrintTo;

// Given in the order a line uses them, as in 5巷3弄12號4樓之1. The village word 村 is not among them, so
// composeLine supplies it.
const address::Words kWords{QStringLiteral("巷"), QStringLiteral("弄"), QStringLiteral("號"), QStringLiteral("樓"),
                            QStringLiteral("之")};

struct Case {
    const char* name;
    address::Parts parts;
    const char* line;
};

using testsupport::s;

class CompositionTest : public ::testing::TestWithParam<Case> {};

TEST_P(CompositionTest, ComposesTheLine)
{
    EXPECT_EQ(address::composeLine(GetParam().parts, kWords), s(GetParam().line)) << GetParam().name;
}

// The control-character row shows the limit of trimming: \x01 and \x1f vanish, while \x7f counts
// as text and gives 之\x7f.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompositionTest,
    ::testing::Values(
        Case{"city district road number",
             {s("臺北市"), s("中正區"), {}, s("重慶南路一段"), {}, {}, s("122"), {}, {}},
             "臺北市中正區重慶南路一段122號"},
        Case{"every part",
             {s("宜蘭縣"), s("礁溪鄉"), s("玉田"), s("中山路二段"), s("5"), s("3"), s("12"), s("4"), s("1")},
             "宜蘭縣礁溪鄉玉田村中山路二段5巷3弄12號4樓之1"},
        Case{"all empty", {}, ""},
        Case{"blanks and control characters count as empty",
             {s(" \t"), s("\r\n"), s("\x01 "), s("  "), s(" "), s("\x1f"), s(" "), s("\t"), s("\x7f")},
             "之\x7f"},
        Case{"village trimmed, inner blank kept", {{}, {}, s(" 玉 田 "), {}, {}, {}, {}, {}, {}}, "玉 田村"},
        Case{"village word appended even when typed", {{}, {}, s("玉田村"), {}, {}, {}, {}, {}, {}}, "玉田村村"},
        Case{"sub-number alone", {{}, {}, {}, {}, {}, {}, {}, {}, s("2")}, "之2"},
        Case{"floor alone", {{}, {}, {}, {}, {}, {}, {}, s("3"), {}}, "3樓"},
        Case{"leading zeros stay", {{}, {}, {}, {}, {}, {}, s("007"), {}, {}}, "007號"},
        Case{"city not in any list", {s("火星市"), {}, {}, {}, {}, {}, {}, {}, {}}, "火星市"},
        Case{"full-width blank stays", {s("臺北市　"), {}, {}, {}, {}, {}, {}, {}, {}}, "臺北市　"},
        Case{"floor with sub-number", {{}, {}, {}, {}, {}, {}, {}, s("4"), s("1")}, "4樓之1"}));

} // namespace
