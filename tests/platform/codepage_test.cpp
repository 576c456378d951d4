#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace {

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(CodePage, CountsBytesAsCodePage950)
{
    struct Case { const char* text; int bytes; };
    const Case cases[] = {
        {"", 0}, {"abc", 3}, {"臺北市", 6}, {"AB1市", 5}, {"　", 2},
        {"€", 2},         // has a code page 950 form
        {"😀", 2},        // outside code page 950: two bytes
        {"é", 2},         // no Big5 form either
    };
    for (const Case& c : cases)
        EXPECT_EQ(cp950::byteLength(s(c.text)), c.bytes) << c.text;
}

TEST(CodePage, FittingPrefixNeverSplitsACharacter)
{
    EXPECT_EQ(cp950::fittingPrefix(s("臺北市"), 5), s("臺北"));
    EXPECT_EQ(cp950::fittingPrefix(s("a臺b"), 2), s("a"));
    EXPECT_EQ(cp950::fittingPrefix(s("a臺b"), 3), s("a臺"));
    EXPECT_EQ(cp950::fittingPrefix(s("😀x"), 1), QString());
    EXPECT_EQ(cp950::fittingPrefix(s("😀x"), 2), s("😀"));
}

TEST(CodePage, TrimsBlanksAndControlsButNotTheFullWidthBlank)
{
    EXPECT_EQ(cp950::trimmed(s(" \t\x01臺 北\r\n")), s("臺 北"));
    EXPECT_EQ(cp950::trimmed(s("　臺北　")), s("　臺北　"));
    EXPECT_EQ(cp950::trimmed(s("   ")), QString());
}

} // namespace
