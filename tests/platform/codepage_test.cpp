/*
 * Pins down how text is measured, cut and trimmed by its code page 950 bytes, and how raw file
 * name bytes become text for display. The tests share no state, and each compares literal inputs
 * with literal results.
 */
#include "platform/base/codepage.h"
#include "support/sample_data.h"

#include <gtest/gtest.h>

namespace {

using testsupport::s;

TEST(CodePage, CountsBytesAsCodePage950)
{
    struct Case {
        const char* text;
        int bytes;
    };
    // ASCII counts one byte and the other characters here two, so "AB1市" gives 3 + 2 = 5.
    const Case cases[] = {
        {"", 0},  {"abc", 3}, {"臺北市", 6}, {"AB1市", 5}, {"　", 2}, {"€", 2}, // has a code page 950 form
        {"😀", 2}, // outside code page 950: two bytes
        {"é", 2}, // no Big5 form either
    };
    for (const Case& c : cases)
        EXPECT_EQ(base::cp950::byteLength(s(c.text)), c.bytes) << c.text;
}

TEST(CodePage, FittingPrefixNeverSplitsACharacter)
{
    // Two characters take 4 of the 5 bytes; the third would need 6, so the odd byte stays unused.
    EXPECT_EQ(base::cp950::fittingPrefix(s("臺北市"), 5), s("臺北"));
    EXPECT_EQ(base::cp950::fittingPrefix(s("a臺b"), 2), s("a"));
    EXPECT_EQ(base::cp950::fittingPrefix(s("a臺b"), 3), s("a臺"));
    // The emoji is two QChars but one character: with one byte allowed nothing fits, not half a
    // surrogate pair.
    EXPECT_EQ(base::cp950::fittingPrefix(s("😀x"), 1), QString());
    EXPECT_EQ(base::cp950::fittingPrefix(s("😀x"), 2), s("😀"));
}

TEST(CodePage, TrimsBlanksAndControlsButNotTheFullWidthBlank)
{
    EXPECT_EQ(base::cp950::trimmed(s(" \t\x01臺 北\r\n")), s("臺 北"));
    EXPECT_EQ(base::cp950::trimmed(s("　臺北　")), s("　臺北　"));
    EXPECT_EQ(base::cp950::trimmed(s("   ")), QString());
}

TEST(CodePage, FileNamesShowAsUtf8ElseAsBig5)
{
    struct Case {
        QByteArray bytes;
        const char* shown;
    };
    // In the third name each Big5 character ends in 0x5c, the backslash byte, which must not show
    // as a separator. Bytes valid in neither encoding become one U+FFFD each.
    const Case cases[] = {{"/opt/\xe8\x87\xba\xe5\x8c\x97/commondb1.mdb", "/opt/臺北/commondb1.mdb"},
                          {"/opt/\xbb\x4f\xa5\x5f/commondb1.mdb", "/opt/臺北/commondb1.mdb"},
                          {"/opt/\xb3\x5c\xa5\x5c\xbb\x5c", "/opt/許功蓋"},
                          {"/opt/\xff\xfe", "/opt/\xef\xbf\xbd\xef\xbf\xbd"}};
    for (const Case& c : cases)
        EXPECT_EQ(base::cp950::fileNameForDisplay(c.bytes), s(c.shown)) << c.bytes.toHex().constData();
}

} // namespace
