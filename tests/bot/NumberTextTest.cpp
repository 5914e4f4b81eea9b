/*
 * Pins down which texts StrToInt turns into a 32-bit number and which it refuses with
 * ConversionError, and how HasIntegerForm tells a number that is merely too big from a text that
 * is no number. Leading spaces, a sign and a hex prefix are accepted; anything after the digits is
 * not.
 */
#include "NumberText.h"

#include "Utf8.h"

#include <gtest/gtest.h>

using namespace tarmaq::bot;
using tarmaq::text::Utf16ToUtf8;

// Hex digits may fill all 32 bits, so $FFFFFFFF reads as -1, while decimal 2147483648 is refused.
// The lowest value is written as -2147483647 - 1 because 2147483648 by itself does not fit an int.
TEST(TextRules, ReadsWholeNumbers) {
    struct Case {
        std::u16string text;
        std::int32_t value;
    } good[] = {
        {u"7", 7},
        {u" 5", 5},
        {u"   -12", -12},
        {u"+3", 3},
        {u"$1F", 31},
        {u"x10", 16},
        {u"X10", 16},
        {u"0x10", 16},
        {u"0XfF", 255},
        {u"-$10", -16},
        {u"007", 7},
        {u"2147483647", 2147483647},
        {u"-2147483648", -2147483647 - 1},
        {u"$FFFFFFFF", -1},
    };
    for (const auto& c : good)
        EXPECT_EQ(StrToInt(c.text), c.value) << Utf16ToUtf8(c.text);

    const std::u16string bad[] = {
        u"",  u" ",   u"5 ",         u"-",           u"$",          u"0x",  u"1a",
        u"٣", u"5\n", u"2147483648", u"-2147483649", u"$100000000", u"1 2", u"--1"};
    for (const auto& text : bad)
        EXPECT_THROW(StrToInt(text), ConversionError) << Utf16ToUtf8(text);
}

// A number too big for 32 bits is still a number; whatever StrToInt refuses for another
// reason is none.
TEST(TextRules, TellsANumberTooBigFromNoNumber) {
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
        // This holds in one direction: a text that was read must have the form, but 2147483648 has
        // the form and is still refused.
        EXPECT_TRUE(!read || c.number) << "StrToInt reads only numbers: " << Utf16ToUtf8(c.text);
    }
}

TEST(TextRules, ConversionErrorNamesTheText) {
    try {
        StrToInt(u"abc");
        // Reached when nothing was thrown; without it, accepting the text would pass the test.
        FAIL() << "no error";
    } catch (const ConversionError& e) {
        EXPECT_NE(std::string(e.what()).find("'abc'"), std::string::npos) << e.what();
    }
}
