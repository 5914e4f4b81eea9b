/*
 * Checks the edge cases of cutting a substring by 1-based position and of replacing every
 * occurrence of a pattern in UTF-16 text.
 */
#include "StringRules.h"

#include <gtest/gtest.h>

using namespace tarmaq::bot;

// A start below 1 becomes 1 while the count stays whole, so (-5, 2) still gives "ab".
TEST(TextRules, CutClampsStartWithoutReducingCount) {
    struct Case {
        std::int64_t start, count;
        std::u16string expected;
    } cases[] = {
        {1, 3, u"abc"}, {0, 3, u"abc"}, {-5, 2, u"ab"}, {4, 10, u"def"},
        {7, 1, u""},    {6, 1, u"f"},   {2, 0, u""},    {2, -3, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Cut(u"abcdef", c.start, c.count), c.expected) << c.start << "," << c.count;
}

TEST(TextRules, ReplaceEveryIsLeftToRightWithoutRescanning) {
    EXPECT_EQ(ReplaceEvery(u"aaa", u"aa", u"b"), u"ba");
    EXPECT_EQ(ReplaceEvery(u"xax", u"a", u"aa"), u"xaax"); // inserted text not searched
    EXPECT_EQ(ReplaceEvery(u"(<SPAN>7</SPAN>)", u"(<SPAN>", u""), u"7</SPAN>)");
    EXPECT_EQ(ReplaceEvery(u"abc", u"", u"z"), u"abc");
}
