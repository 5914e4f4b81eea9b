/*
 * Pins the rules of a set of UTF-16 text helpers: searching, cutting, replacing, reading integers
 * and decoding character references. Several tests walk a table of inputs and expected results;
 * StrToInt and HasIntegerForm are also held against each other, and the finder is compared with
 * the standard string search on generated strings. The tests share no state.
 */
#include "Text.h"
#include "Utf8.h"

#include <gtest/gtest.h>

using namespace tarmaq::bot;
using tarmaq::text::Utf16ToUtf8;

// The pattern comes first, the text second, and the first match counts: "</A>" starts at indexes 2
// and 8, so the answer is 3.
TEST(TextRules, PositionIsOneBasedAndZeroWhenAbsent) {
    EXPECT_EQ(Pos(u"</A>", u"ab</A>cd</A>"), 3);
    EXPECT_EQ(Pos(u"</a>", u"ab</A>"), 0); // case counts
    EXPECT_EQ(Pos(u"x", u""), 0);
}

// A count past the end stops at the end, so (4, 10) gives "def"; a start past the end or a count
// of zero or less gives an empty string.
TEST(TextRules, CutClampsStartWithoutReducingCount) {
    struct Case {
        std::int64_t start, count;
        std::u16string expected;
    } cases[] = {
        {1, 3, u"abc"},   {0, 3, u"abc"}, {-5, 2, u"ab"},     {4, 10, u"def"},
        {7, 1, u""},      {6, 1, u"f"},   {2, 0, u""},        {2, -3, u""},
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

// Leading spaces, then one sign, then an optional hex prefix are accepted. Hex digits may fill all
// 32 bits, so $FFFFFFFF reads as -1, while decimals must stay within the signed range.
TEST(TextRules, ReadsWholeNumbers) {
    struct Case {
        std::u16string text;
        std::int32_t value;
    } good[] = {
        {u"7", 7},           {u" 5", 5},          {u"   -12", -12},     {u"+3", 3},
        {u"$1F", 31},        {u"x10", 16},        {u"X10", 16},        {u"0x10", 16},
        {u"0XfF", 255},      {u"-$10", -16},      {u"007", 7},         {u"2147483647", 2147483647},
        {u"-2147483648", -2147483647 - 1},        {u"$FFFFFFFF", -1},
    };
    for (const auto& c : good)
        EXPECT_EQ(StrToInt(c.text), c.value) << Utf16ToUtf8(c.text);

    // Spaces are allowed in front but not behind, a prefix or sign needs digits after it, and a
    // digit outside ASCII is refused. $100000000 needs 33 bits.
    const std::u16string bad[] = {u"",      u" ",          u"5 ",         u"-",   u"$",
                                  u"0x",    u"1a",         u"٣",          u"5\n", u"2147483648",
                                  u"-2147483649", u"$100000000", u"1 2", u"--1"};
    for (const auto& text : bad)
        EXPECT_THROW(StrToInt(text), ConversionError) << Utf16ToUtf8(text);
}

// A number too big for 32 bits is still a number; whatever StrToInt refuses for another
// reason is none.
TEST(TextRules, TellsANumberTooBigFromNoNumber) {
    // The whole text has to be checked even after the value has overflowed: 99999999999 is a
    // number, 99999999999a is not.
    struct Case {
        std::u16string text;
        bool number;
    } cases[] = {
        {u"2147483648", true},
        {u"-2147483649", true},
        {u"99999999999", true},
        {u"$100000000", true},
        {u" +0x1FFFFFFFF", true},
        {u"7", true},
        {u"-1", true},
        {u"", false},
        {u" ", false},
        {u"-", false},
        {u"0x", false},
        {u"5 ", false},
        {u"1a", false},
        {u"99999999999a", false},
        {u"99999999999 ", false},
        {u"--1", false},
        {u"٣", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HasIntegerForm(c.text), c.number) << Utf16ToUtf8(c.text);
        bool read = true;
        try {
            StrToInt(c.text);
        } catch (const ConversionError&) {
            read = false;
        }
        // The check runs one way only: 2147483648 has the form of a number, yet StrToInt throws on
        // it.
        EXPECT_TRUE(!read || c.number) << "StrToInt reads only numbers: " << Utf16ToUtf8(c.text);
    }
}

TEST(TextRules, ConversionErrorNamesTheText) {
    try {
        StrToInt(u"abc");
        // Without this the test would pass when nothing is thrown.
        FAIL() << "no error";
    } catch (const ConversionError& e) {
        EXPECT_NE(std::string(e.what()).find("'abc'"), std::string::npos) << e.what();
    }
}

TEST(TextRules, FinderAgreesWithAPlainSearch) {
    // Small alphabets with characters that share a low byte ('A' and U+0141, 'r' and
    // U+0472) stress the skip table; U+4100 and U+4141 put a byte search's hits inside
    // characters ("AA" in the bytes of U+4141 U+4100 U+0041).
    const std::u16string alphabet = u"Ar\u0141\u0472<\u4100\u4141";
    // The fixed seed gives the same strings on every run, so a failing round can be repeated.
    std::uint32_t seed = 12345;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 3000; ++round) {
        std::u16string text, pattern;
        for (std::uint32_t i = 0, n = next() % 40; i < n; ++i)
            text += alphabet[next() % alphabet.size()];
        // The pattern has 1 to 5 characters, so an empty one is never tried here.
        for (std::uint32_t i = 0, n = 1 + next() % 5; i < n; ++i)
            pattern += alphabet[next() % alphabet.size()];
        // The start can lie past the end of a short text; the search must then report npos as the
        // standard one does.
        const std::size_t from = next() % 8;
        const TextFinder finder(pattern);
        ASSERT_EQ(finder.In(text, from), text.find(pattern, from))
            << Utf16ToUtf8(text) << " / " << Utf16ToUtf8(pattern) << " from " << from;
        ASSERT_EQ(finder.BySkips(text, from), text.find(pattern, from))
            << Utf16ToUtf8(text) << " / " << Utf16ToUtf8(pattern) << " from " << from;
    }
}

TEST(Text, CharacterReferencesInLinkTargetsAreDecoded) {
    struct Case {
        std::u16string in, out;
    };
    // A code above U+FFFF becomes a surrogate pair. Unknown names, references without valid digits
    // and a lone surrogate (55296 is 0xD800) stay as written.
    for (const auto& c : {Case{u"http://g/x?a=1&amp;b=2", u"http://g/x?a=1&b=2"},
                          Case{u"&lt;&gt;&quot;&#39;&#x41;&#66;", u"<>\"'AB"},
                          Case{u"&amp;amp;", u"&amp;"}, // decoded once
                          Case{u"&#128512;", u"\U0001F600"},
                          Case{u"a & b &unknown; &#; &#xZZ; &#55296;", u"a & b &unknown; &#; &#xZZ; &#55296;"}}) {
        EXPECT_EQ(DecodeCharacterReferences(c.in), c.out) << Utf16ToUtf8(c.in);
    }
}
