#include "Utf8.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarmaq::text;

namespace {

// The bytes as hexadecimal, so that a failure shows what was written.
std::string Hex(std::string_view bytes) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char b : bytes) {
        out += Digits[b >> 4];
        out += Digits[b & 0xF];
        out += ' ';
    }
    return out;
}

std::string Hex(std::u16string_view text) {
    std::string out;
    for (const char16_t c : text)
        out += std::to_string(unsigned(c)) + ' ';
    return out;
}

} // namespace

TEST(Utf8Conversion, RoundTrip) {
    const std::u16string text = u"Прибыль 5 \U0001F6EB";
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
    EXPECT_EQ(Utf8ToUtf16("\xff"
                          "a"),
              u"\uFFFD"
              u"a"); // a broken byte does not stop the rest
}

// The first and last characters of each length of sequence, both ways.
TEST(Utf8Conversion, EachSequenceLengthAtItsBounds) {
    struct Case {
        std::u16string utf16;
        std::string utf8;
    } cases[] = {
        {u"A", "A"},
        {u"\u007F", "\x7F"},
        {u"\u0080", "\xC2\x80"},
        {u"П", "\xD0\x9F"},
        {u"\u07FF", "\xDF\xBF"},
        {u"\u0800", "\xE0\xA0\x80"},
        {u"\uD7FF", "\xED\x9F\xBF"},
        {u"\uE000", "\xEE\x80\x80"},
        {u"\uFFFF", "\xEF\xBF\xBF"},
        {u"\U00010000", "\xF0\x90\x80\x80"},
        {u"\U0001F6EB", "\xF0\x9F\x9B\xAB"},
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {std::u16string(1, u'\0'), std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << Hex(c.utf16);
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << Hex(c.utf8);
    }
}

// Each byte that does not begin a well-formed sequence is one U+FFFD; the bytes after it
// are read afresh.
TEST(Utf8Conversion, BrokenBytesBecomeReplacementCharacters) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"\x80", u"\uFFFD"},                               // a stray continuation byte
        {"a\xFFz", u"a\uFFFDz"},                           // never a lead byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // overlong '/'
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},           // overlong in three bytes
        {"\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // overlong U+FFFF
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // a surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
        {"\xF5\x80", u"\uFFFD\uFFFD"},                     // a lead byte past the range
        {"\xD0\x9F\xD0", u"П\uFFFD"},                      // cut short at the end
        {"\xE2\x82z", u"\uFFFD\uFFFDz"},                   // cut short by a plain byte
        {"\xF0\x9F\x9B", u"\uFFFD\uFFFD\uFFFD"},           // three of four bytes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << Hex(c.utf8);
        EXPECT_FALSE(IsValidUtf8(c.utf8)) << Hex(c.utf8);
    }
    // Well-formed text is valid, U+FFFD itself and the bounds of each length included.
    for (const std::string good : {"", "plain", "Пароль", "\xEF\xBF\xBD", "\x7F", "\xC2\x80",
                                   "\xF4\x8F\xBF\xBF", "\xF0\x9F\x9B\xA9"})
        EXPECT_TRUE(IsValidUtf8(good)) << Hex(good);
}

TEST(Utf8Conversion, LoneSurrogatesBecomeReplacementCharacters) {
    const char16_t high = 0xD800, low = 0xDC00;
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        std::u16string utf16;
        std::string utf8;
    } cases[] = {
        {{high}, replacement},
        {{low}, replacement},
        {{high, u'a'}, replacement + "a"},
        {{u'a', low, u'b'}, "a" + replacement + "b"},
        {{low, high}, replacement + replacement}, // the wrong way round is no pair
        {{high, high, low}, replacement + "\xF0\x90\x80\x80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << Hex(c.utf16);
}
