#include "TextSearch.h"

#include "Utf8.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarmaq::bot;
using tarmaq::text::Utf16ToUtf8;

TEST(TextRules, PositionIsOneBasedAndZeroWhenAbsent) {
    EXPECT_EQ(Pos(u"</A>", u"ab</A>cd</A>"), 3);
    EXPECT_EQ(Pos(u"</a>", u"ab</A>"), 0); // case counts
    EXPECT_EQ(Pos(u"x", u""), 0);
}

TEST(TextRules, FinderAgreesWithAPlainSearch) {
    // Small alphabets with characters that share a low byte ('A' and U+0141, 'r' and
    // U+0472) stress the skip table; U+4100 and U+4141 put a byte search's hits inside
    // characters ("AA" in the bytes of U+4141 U+4100 U+0041).
    const std::u16string alphabet = u"Ar\u0141\u0472<\u4100\u4141";
    std::uint32_t seed = 12345;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 3000; ++round) {
        std::u16string text, pattern;
        for (std::uint32_t i = 0, n = next() % 40; i < n; ++i)
            text += alphabet[next() % alphabet.size()];
        for (std::uint32_t i = 0, n = 1 + next() % 5; i < n; ++i)
            pattern += alphabet[next() % alphabet.size()];
        const std::size_t from = next() % 8;
        const TextFinder finder(pattern);
        ASSERT_EQ(finder.In(text, from), text.find(pattern, from))
            << Utf16ToUtf8(text) << " / " << Utf16ToUtf8(pattern) << " from " << from;
        ASSERT_EQ(finder.BySkips(text, from), text.find(pattern, from))
            << Utf16ToUtf8(text) << " / " << Utf16ToUtf8(pattern) << " from " << from;
    }
}
