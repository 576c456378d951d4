// Names compare folded, in the completion and in the engine alike: letter case, 台 for 臺 and
// the full-width ASCII forms do not count; nothing else is folded.
#include "platform/base/name_folding.h"
#include "platform/db/shared/sqlite_functions.h"
#include "support/case_names.h"
#include "support/sample_data.h"

#include <QString>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using testsupport::PrintTo;

using testsupport::s;

struct PrefixCase {
    const char* name;
    const char* text;
    const char* prefix;
    // Counted in UTF-16 units of text, as QString counts: 𡘙 lies beyond the basic plane and is a
    // surrogate pair, so that one character gives 2.
    int length; // -1: text does not begin with prefix
};

class FoldedPrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(FoldedPrefix, MatchesWhatTheClerkTypes)
{
    const PrefixCase& c = GetParam();
    EXPECT_EQ(base::namefold::foldedPrefixLength(s(c.text), s(c.prefix)), c.length);
}

// The matches show the length in the text as it is written: "八德路１段" begins with "八德路1" for 4
// units. The -1 cases mark where folding ends: 苔 is no form of 台, the full-width blank is not the
// ASCII one, and a prefix longer than the text does not match.
INSTANTIATE_TEST_SUITE_P(Cases, FoldedPrefix,
                         ::testing::Values(PrefixCase{"CommonTaiForTraditional", "臺北市", "台北", 2},
                                           PrefixCase{"TraditionalTaiForCommon", "台電新邨", "臺電", 2},
                                           PrefixCase{"HalfWidthDigitForFullWidth", "八德路１段", "八德路1", 4},
                                           PrefixCase{"FullWidthLetterAnyCase", "ＡＢ路", "ab", 2},
                                           PrefixCase{"LetterCase", "AbCity", "aBc", 3},
                                           PrefixCase{"BeyondTheBasicPlane", "𡘙路", "𡘙", 2},
                                           PrefixCase{"OtherVariantsStayApart", "臺北市", "苔", -1},
                                           PrefixCase{"FullWidthBlankIsNotFolded", "　中", " ", -1},
                                           PrefixCase{"LongerThanTheText", "台", "台北", -1}),
                         [](const ::testing::TestParamInfo<PrefixCase>& param) {
                             // The case name becomes part of the test's name, so it must be unique
                             // and made of letters, digits and underscores.
                             return std::string(param.param.name);
                         });

// The collation's comparison, which passes over the bytes both texts begin with: what follows
// still compares folded, code point by code point, even where the shared bytes end inside one.
struct ComparisonCase {
    const char* name;
    const char* left;
    const char* right;
    int sign;
};

class AccessText : public ::testing::TestWithParam<ComparisonCase> {};

// Brings a comparison's result down to -1, 0 or 1, so that the tests depend on its sign and not
// its size: 7 gives 1 - 0 = 1, and -7 gives 0 - 1 = -1.
int sign(int value) { return (value > 0) - (value < 0); }

TEST_P(AccessText, ComparesFoldedCodePointsAfterTheSharedBytes)
{
    const ComparisonCase& c = GetParam();
    // Lengths are in bytes and passed along, so the comparison need not look for a terminating
    // NUL.
    const int left = int(std::strlen(c.left));
    const int right = int(std::strlen(c.right));
    EXPECT_EQ(sign(db::shared::compareAccessText(c.left, left, c.right, right)), c.sign);
    // The swapped call must give the opposite sign; a collation that breaks this leaves sorting
    // and index lookups without a consistent order.
    EXPECT_EQ(sign(db::shared::compareAccessText(c.right, right, c.left, left)), -c.sign);
}

// 中 is E4 B8 AD and 丮 is E4 B8 AE, so the shared bytes end inside the character. "abD" against
// "abc" shows why bytes alone do not decide: D (0x44) is below c (0x63), yet folded d follows c.
// Trailing blanks do not count, and broken UTF-8 still gets a fixed place in the order.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccessText,
    ::testing::Values(ComparisonCase{"SameBytes", "中山路", "中山路", 0},
                      ComparisonCase{"CharactersSharingTheirFirstBytes", "中", "丮", -1},
                      ComparisonCase{"BeyondTheBasicPlaneSharingThreeBytes", "𡘙", "𡘚", -1},
                      ComparisonCase{"FullWidthDigitAfterASharedPrefix", "中山路１段", "中山路1段", 0},
                      ComparisonCase{"FullWidthLetterSharingItsFirstBytes", "ＡＢ", "Ａb", 0},
                      ComparisonCase{"FullWidthLettersSharingALeadByte", "Ｂ", "ａ", 1},
                      ComparisonCase{"TraditionalTaiSharingItsFirstBytes", "臺", "臹", -1},
                      ComparisonCase{"TraditionalTaiAfterASharedPrefix", "八德路臺", "八德路台", 0},
                      ComparisonCase{"LetterCaseAgainstTheBytesOrder", "abD", "abc", 1},
                      ComparisonCase{"TrailingBlanks", "abc  ", "ABC", 0},
                      ComparisonCase{"APrefixFirst", "中山", "中山路", -1},
                      ComparisonCase{"ACutSequenceAfterEveryCharacter", "\xE4\xB8", "中", 1},
                      ComparisonCase{"StrayContinuationBytesByValue", "a\xAD", "a\xAE", -1},
                      ComparisonCase{"AStrayByteAfterTheSharedBytes", "ab\x80", "abc", 1}),
    [](const ::testing::TestParamInfo<ComparisonCase>& param) { return std::string(param.param.name); });

// The engine's copies: a text column in the engine's collation, the names looked up as the
// district statement looks up its city.
class FoldedColumn : public ::testing::Test {
protected:
    FoldedColumn()
    {
        sqlite3_open(":memory:", &lite);
        // The collation belongs to the connection and must be registered before the table's
        // columns name it.
        db::shared::registerAccessFunctions(lite);
        run("create table city (cityno text collate " + std::string(db::shared::kTextCollation)
            + ", citynm text collate " + db::shared::kTextCollation + ")");
    }
    ~FoldedColumn() override { sqlite3_close(lite); }

    void run(const std::string& sql)
    {
        // The assertion ends only this helper, not the test that called it.
        ASSERT_EQ(sqlite3_exec(lite, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }

    // The city code of a name through the single-row sub-query; the error text when it fails.
    std::string cityNo(const char* name)
    {
        sqlite3_stmt* statement = nullptr;
        // The parameter has no collation of its own, so the comparison takes that of citynm. The
        // outer select gives a row even when no city matches; its value is then null.
        sqlite3_prepare_v2(lite, "select (select single_value(cityno) from city where citynm = ?)", -1, &statement,
                           nullptr);
        sqlite3_bind_text(statement, 1, name, -1, SQLITE_TRANSIENT);
        std::string result;
        if (sqlite3_step(statement) == SQLITE_ROW)
            result = sqlite3_column_text(statement, 0)
                ? reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))
                : "null";
        else
            result = std::string("error: ") + sqlite3_errmsg(lite);
        // Finalized only now: the column text belongs to the statement, and the error message must
        // be read before another call on the connection replaces it.
        sqlite3_finalize(statement);
        return result;
    }

    sqlite3* lite = nullptr;
};

TEST_F(FoldedColumn, FindsTheNameInTheFormTheClerkTypes)
{
    run("insert into city values ('A', '臺北市'), ('F', '新北市'), ('X', '八德路１段')");
    EXPECT_EQ(cityNo("台北市"), "A");
    EXPECT_EQ(cityNo("臺北市"), "A");
    EXPECT_EQ(cityNo("八德路1段"), "X");
    // Folding does not make the comparison a prefix search: the beginning of a name finds nothing.
    EXPECT_EQ(cityNo("新北"), "null");
}

TEST_F(FoldedColumn, TwoNamesEqualWhenFoldedAreOneNameTwice)
{
    // Both rows equal the name once folded, so single_value meets two rows and fails instead of
    // choosing one of the codes.
    run("insert into city values ('A', '臺北市'), ('Z', '台北市')");
    EXPECT_EQ(cityNo("台北市"), std::string("error: ") + db::shared::kTooManyRowsMessage);
}

} // namespace
