/*
 * Checks that MarkFinder, built from a set of patterns, lists the places of each pattern in a
 * text, one list per pattern in the order given. Expected places come from two sources: a table
 * written by hand and EveryPlace, a plain search that compares at each position. The first test
 * holds the finder to both, the random test to EveryPlace, and the last covers looking up a
 * pattern and the sets the constructor refuses.
 */
#include "MarkFinder.h"

#include "TextSearch.h"
#include "Utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tarmaq::bot;

namespace {

using Places = std::vector<std::vector<std::size_t>>;

// Every place of every pattern, one position after another.
Places EveryPlace(const std::vector<std::u16string>& patterns, std::u16string_view text) {
    // A pattern found nowhere keeps an empty list. The loop adds the pattern's size to the
    // position instead of subtracting it from the text's, which would wrap around for a text
    // shorter than the pattern.
    Places places(patterns.size());
    for (std::size_t i = 0; i < patterns.size(); ++i)
        for (std::size_t at = 0; at + patterns[i].size() <= text.size(); ++at)
            if (text.substr(at, patterns[i].size()) == patterns[i])
                places[i].push_back(at);
    return places;
}

// The views point into the strings passed in, so those must outlive them unchanged.
std::vector<std::u16string_view> Views(const std::vector<std::u16string>& patterns) {
    return {patterns.begin(), patterns.end()};
}

} // namespace

TEST(MarkFinder, FindsEveryPlace) {
    struct Case {
        const char* name;
        std::vector<std::u16string> patterns;
        std::u16string text;
        Places places;
    } cases[] = {
        {"overlapping places", {u"aba"}, u"ababa", {{0, 2}}},
        {"one pattern begins another", {u"ab", u"abc"}, u"abcab", {{0, 3}, {0}}},
        {"at the very start and end", {u"xy", u"yz"}, u"xyqyz", {{0}, {3}}},
        {"text shorter than the window", {u"abc"}, u"ab", {{}}},
        {"text that is the pattern", {u"abc"}, u"abc", {{0}}},
        {"a pattern longer than the text's rest", {u"ab", u"abcdef"}, u"xxabcde", {{2}, {}}},
        // 'С' (U+0421) and '!' (U+0021) share their low bits: the pairs they begin look alike
        // to the skips, and only a comparison tells them apart.
        {"characters that look alike to the skips", {u"Сx1"}, u"!x1Сx1", {{3}}},
        {"labels and ids of a page",
         {u"<SPAN>Сервис</SPAN>", u"profitAllLink"},
         u"<A><SPAN>Сервис</SPAN> (<SPAN>3</SPAN>)</A>\r\n<A id=\"profitAllLink\" href=\"./s\">",
         {{3}, {52}}},
    };
    for (const auto& c : cases) {
        const MarkFinder finder(Views(c.patterns));
        EXPECT_EQ(finder.PlacesIn(c.text), c.places) << c.name;
        EXPECT_EQ(finder.PlacesIn(c.text), EveryPlace(c.patterns, c.text)) << c.name;
    }
}

TEST(MarkFinder, AgreesWithALookAtEveryPosition) {
    // Texts long enough for the walk in several stretches, from few characters, so that
    // places are many, overlap and straddle where one stretch ends and the next begins.
    const std::u16string alphabet = u"abС!\r";
    std::mt19937 random(20261217);
    std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
    const auto randomText = [&](std::size_t size) {
        std::u16string text;
        for (std::size_t i = 0; i < size; ++i)
            text += alphabet[letter(random)];
        return text;
    };
    for (int round = 0; round < 400; ++round) {
        std::vector<std::u16string> patterns;
        // Patterns start at two characters because the constructor throws on a shorter one. With
        // five letters to draw from, the same pattern can turn up twice in a set, and each copy
        // then needs its own full list.
        const int count = std::uniform_int_distribution<int>(1, 5)(random);
        for (int i = 0; i < count; ++i)
            patterns.push_back(
                randomText(std::uniform_int_distribution<std::size_t>(2, 7)(random)));
        const auto text = randomText(std::uniform_int_distribution<std::size_t>(0, 3000)(random));
        const MarkFinder finder(Views(patterns));
        ASSERT_EQ(finder.PlacesIn(text), EveryPlace(patterns, text))
            << "patterns " << tarmaq::text::Utf16ToUtf8(patterns[0]) << "…, text "
            << tarmaq::text::Utf16ToUtf8(text);
    }
}

TEST(MarkFinder, TellsItsPatterns) {
    const MarkFinder finder({u"ab", u"cde"});
    EXPECT_EQ(finder.IndexOf(u"cde"), 1u);
    // An unknown pattern gives size(), here 2, even when it begins a known one.
    EXPECT_EQ(finder.IndexOf(u"cd"), finder.size());
    EXPECT_THROW(MarkFinder({u"ab", u"c"}), std::invalid_argument);
    EXPECT_THROW(MarkFinder({}), std::invalid_argument);
}
