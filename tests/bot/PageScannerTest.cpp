/*
 * Checks how a page's text is split into lines and how the scanner reads those lines: section
 * counts compared with a threshold, markers, and the address of an action link. ScannerTest feeds
 * a page through the fake bridge into state.PageLines, and the scanner then answers from these
 * lines. The first tests fix the cutting rules with worked examples and odd input. The last one
 * compares the scanner on random pages with PlainScan, a slow and literal version of the same
 * rules, so a change to a rule has to be made in both.
 */
#include "PageScanner.h"

#include "FakeBridge.h"
#include "NumberText.h"
#include "StringRules.h"
#include "TestPages.h"
#include "TextSearch.h"
#include "Utf8.h"

#include <gtest/gtest.h>

#include <random>

using namespace tarmaq::bot;
using tarmaq::test::CountLine;
using tarmaq::test::FakeBridge;
using tarmaq::text::Utf16ToUtf8;

namespace {

const std::u16string ServiceLabel(game::ServiceLabel);

// The page's lines as texts of their own.
std::vector<std::u16string> Lines(const PageText& page) {
    // The copies stay valid when the page is assigned a new text.
    return {page.begin(), page.end()};
}

// A count line of the service section.
std::u16string ServiceLine(const std::u16string& count, std::size_t markup = 73,
                           char16_t filler = u'-') {
    return CountLine(ServiceLabel, count, markup, filler);
}

// A check's findings in order, "-" not enough and "+" enough.
std::string Findings(const SectionCheck& check) {
    // A failure leaves no sign here, so callers must look at check.failure themselves.
    std::string findings;
    for (const auto& finding : check.findings)
        findings += finding.verdict == SectionCount::Enough ? "+" : "-";
    return findings;
}

struct ScannerTest : ::testing::Test {
    BotState state;
    FakeBridge bridge;
    // Declared after state and bridge because it is built from them. It sees later changes to
    // both: tests set state.BaseUrl or assign state.PageLines after construction and expect
    // answers that follow.
    PageScanner scanner{state.PageLines, state.BaseUrl, bridge};

    void Load(const std::u16string& body) {
        bridge.page.body = body;
        tarmaq::test::RunAtOnce(scanner.LoadPageLines());
    }

    // The check's findings in order, "-" not enough and "+" enough; a failure is raised.
    std::string Check(const std::u16string& threshold) {
        // The findings are lost when the failure is raised, so a test that needs both calls
        // CheckSectionCount directly.
        const auto check = scanner.CheckSectionCount(ServiceLabel, [&] { return threshold; });
        const auto findings = Findings(check);
        if (check.failure)
            std::rethrow_exception(check.failure);
        return findings;
    }
};

} // namespace

// CR LF is one break, but LF CR is two with an empty line between them. A break ends a line and
// does not open another, so "a\n" is one line, and an empty text has none.
TEST(PageText, LineBreaks) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string> lines;
    } cases[] = {
        {u"a\r\nb", {u"a", u"b"}},
        {u"a\rb", {u"a", u"b"}},
        {u"a\nb", {u"a", u"b"}},
        {u"a\n\rb", {u"a", u"", u"b"}},
        {u"a\n", {u"a"}},
        {u"a\r\n\r\n", {u"a", u""}},
        {u"", {}},
        {u"\n", {u""}},
        {u"a\n\nb", {u"a", u"", u"b"}},
        // Characters one of whose bytes is a CR or LF byte are no breaks.
        {u"\u040A\n\u040D\r\u0A0D\u0D0A", {u"\u040A", u"\u040D", u"\u0A0D\u0D0A"}},
    };
    for (const auto& c : cases) {
        // Starting from another text shows that Assign replaces the old lines, which matters most
        // for the empty case.
        PageText page(u"old");
        page.Assign(c.text);
        EXPECT_EQ(Lines(page), c.lines) << Utf16ToUtf8(c.text);
    }
}

TEST(PageText, CopiesAndMovesKeepTheirLines) {
    // Short texts live inside the string object itself: lines must not point into the
    // one they were copied or moved from.
    PageText page(u"ab\ncd");
    PageText copy = page;
    PageText moved = std::move(page);
    // Overwriting the source, which was just moved from, would change the other two pages if they
    // still pointed into it. The copy assignment below is tried the same way, by emptying its
    // source.
    page.Assign(u"xyz");
    EXPECT_EQ(Lines(copy), (std::vector<std::u16string>{u"ab", u"cd"}));
    EXPECT_EQ(Lines(moved), (std::vector<std::u16string>{u"ab", u"cd"}));
    copy = moved;
    moved.Assign(u"");
    EXPECT_EQ(Lines(copy), (std::vector<std::u16string>{u"ab", u"cd"}));
}

TEST_F(ScannerTest, WorkedCountExampleReadsSeven) {
    const auto line = ServiceLine(u"7", 73);
    // Guards the example itself: the reader drops a fixed number of characters, so a line of
    // another length would test something else.
    ASSERT_EQ(line.size(), 133u);
    // The cut keeps what stands between the label and "</A>" except the last 73 characters, here
    // the whole filler. That leaves " (<SPAN>7</SPAN>)", and removing "(<SPAN>" and "</SPAN>)"
    // gives " 7". The leading space stays, and StrToInt accepts it.
    EXPECT_EQ(scanner.ReadSectionCount(line, ServiceLabel), u" 7");
    EXPECT_EQ(StrToInt(scanner.ReadSectionCount(line, ServiceLabel)), 7);
}

TEST_F(ScannerTest, CountLineShapeVariants) {
    // 72 characters lose the closing parenthesis; 74 keep one character of the markup.
    EXPECT_EQ(scanner.ReadSectionCount(ServiceLine(u"7", 72), ServiceLabel), u" 7</SPAN>");
    EXPECT_EQ(scanner.ReadSectionCount(ServiceLine(u"7", 74), ServiceLabel), u" 7-");
    // When the extra character is a digit it joins the count, and 7 reads as 73 without any error.
    EXPECT_EQ(scanner.ReadSectionCount(ServiceLine(u"7", 74, u'3'), ServiceLabel), u" 73");
    // Fewer than 74 characters between the label and "</A>": nothing.
    EXPECT_EQ(
        scanner.ReadSectionCount(ServiceLabel + std::u16string(73, u'-') + u"</A>", ServiceLabel),
        u"");
    // A short line with no "</A>" at all.
    EXPECT_EQ(scanner.ReadSectionCount(ServiceLabel + u" (<SPAN>7</SPAN>)", ServiceLabel), u"");
}

// With no lines there is nothing to examine: no finding and no failure, which is different from a
// count that is too low.
TEST_F(ScannerTest, EmptyPage) {
    Load(u"");
    EXPECT_TRUE(state.PageLines.empty());
    EXPECT_FALSE(scanner.PageTextContains(u"Найден"));
    EXPECT_EQ(Check(u"5"), "");
    EXPECT_FALSE(scanner.FindActionLink(u"profitAllLink"));
}

// A count equal to the threshold is enough, and the first "+" ends the check, so 8 then 1 against
// 5 gives "+" alone. The no-count marker is looked for in the whole page before any count: it
// gives a single "-" even against threshold 0 or next to a line that counts 9.
TEST_F(ScannerTest, SectionCountAgainstThreshold) {
    struct Case {
        const char* name;
        std::u16string body;
        std::u16string threshold;
        std::string findings;
    } cases[] = {
        {"equal is enough", ServiceLine(u"5", 73), u"5", "+"},
        {"above", ServiceLine(u"9", 73), u"5", "+"},
        {"below", ServiceLine(u"4", 73), u"5", "-"},
        {"threshold 0 with count 0", ServiceLine(u"0", 73), u"0", "+"},
        {"threshold with a leading space", ServiceLine(u"5", 73), u" 5", "+"},
        {"no label", u"<A>nothing</A>", u"5", ""},
        {"no-count marker", ServiceLabel + u" </A>", u"0", "-"},
        {"no-count marker wins over a count",
         ServiceLine(u"9", 73) + u"\n" + ServiceLabel + u" </A>", u"1", "-"},
        {"below then enough, in that order",
         ServiceLine(u"1", 73) + u"\r\n" + ServiceLine(u"8", 73), u"5", "-+"},
        {"enough stops the check", ServiceLine(u"8", 73) + u"\n" + ServiceLine(u"1", 73), u"5",
         "+"},
    };
    for (const auto& c : cases) {
        Load(c.body);
        EXPECT_EQ(Check(c.threshold), c.findings) << c.name;
    }
}

TEST_F(ScannerTest, MarkersMatchExactly) {
    // "</a>" is no no-count marker: the line is examined as a count line and fails.
    Load(ServiceLabel + u" </a>");
    EXPECT_THROW(Check(u"5"), ConversionError);
    // A count span that carries attributes is not "(<SPAN>".
    Load(u"<A>" + ServiceLabel + u" (<SPAN class=\"n\">7</SPAN>)" + std::u16string(73, u'-') +
         u"</A>");
    EXPECT_THROW(Check(u"5"), ConversionError);
}

TEST_F(ScannerTest, ThresholdIsReadBeforeTheCountAndAnewPerLine) {
    // Both numbers are bad here, the count "x" and the threshold "". The error names the empty
    // text, which shows that the threshold is converted first.
    Load(u"<A>" + ServiceLabel + u" (<SPAN>x</SPAN>)" + std::u16string(73, u'-') + u"</A>");
    try {
        Check(u"");
        FAIL() << "no error";
    } catch (const ConversionError& e) {
        EXPECT_NE(std::string(e.what()).find("''"), std::string::npos) << e.what();
    }

    Load(ServiceLine(u"3") + u"\n" + ServiceLine(u"3"));
    int reads = 0;
    // The same count of 3 is below the first threshold, 5, and equal to the second, 3. A threshold
    // read once and kept would give "--".
    const auto check = scanner.CheckSectionCount(
        ServiceLabel, [&] { return ++reads == 1 ? std::u16string(u"5") : std::u16string(u"3"); });
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(Findings(check), "-+");
    EXPECT_EQ(check.findings[0].count, 3);
    EXPECT_EQ(check.findings[1].count, 3);

    Load(u"<P>no label</P>");
    reads = 0;
    scanner.CheckSectionCount(ServiceLabel, [&] {
        ++reads;
        return std::u16string(u"5");
    });
    EXPECT_EQ(reads, 0) << "no label line, no threshold read";
}

// The first line counts 1, below 5. The second lacks one character of markup and cannot be read,
// so the check ends there but still hands back the earlier finding, the failing cut and the error.
TEST_F(ScannerTest, BadCountLineFailsAfterEarlierFindings) {
    Load(ServiceLine(u"1", 73) + u"\n" + ServiceLine(u"7", 72));
    const auto check = scanner.CheckSectionCount(ServiceLabel, [] { return std::u16string(u"5"); });
    EXPECT_EQ(Findings(check), "-");
    EXPECT_EQ(check.lastCut, u" 7</SPAN>") << "the cut that is no number";
    EXPECT_THROW(std::rethrow_exception(check.failure), ConversionError);
}

TEST_F(ScannerTest, FindActionLinkCutsTheTarget) {
    state.BaseUrl = u"http://game.test";
    // The worked example: 20 characters of tag holding the id, "href", "=\".", the rest of
    // the target (20 characters from "/"), "\">", 19 characters of text, "</A>".
    const std::u16string target = u"/service?all=1&k=abc";
    ASSERT_EQ(target.size(), 20u);
    const std::u16string line =
        u"<A id=profitAllLink href=\"." + target + u"\">" + std::u16string(19, u'T') + u"</A>";
    ASSERT_EQ(line.size(), 72u);
    Load(u"<P>first</P>\n" + line);
    // The cut starts right after "href" and ends before "\">", which leaves "=\"." and the 20
    // characters of the target. Replacing "=\"." with the base address gives the result, so the
    // dot of "./" goes while the slash stays.
    EXPECT_EQ(scanner.FindActionLink(u"profitAllLink"), u"http://game.test" + target);
}

// The cut takes the first "href" and the first "\">" of the line, wherever the id stands. A found
// line therefore always gives a link, which may be empty or hold leftover markup.
TEST_F(ScannerTest, FindActionLinkOddLines) {
    state.BaseUrl = u"http://b";
    struct Case {
        const char* name;
        std::u16string body;
        bool found;
        std::u16string work;
    } cases[] = {
        {"first line with the id counts",
         u"<A id=\"x\" href=\"./one\">1</A>\n<A id=\"x\" href=\"./two\">2</A>", true,
         u"http://b/one"},
        {"another link earlier on the line is cut instead",
         u"<A href=\"./other\">o</A><A id=\"x\" href=\"./mine\">m</A>", true, u"http://b/other"},
        {"no closing quote-bracket gives an empty address", u"<A id=\"x\" href=\"./one\"/>", true,
         u""},
        {"no href cuts from position 4", u"<A id=\"x\">text</A>", true, u"id=\"x"},
        {"a target written from the root keeps its quote", u"<A id=\"x\" href=\"/root\">r</A>",
         true, u"=\"/root"},
        {"every =\". is replaced", u"<A id=\"x\" href=\"./a?b=\".c\">r</A>", true,
         u"http://b/a?bhttp://bc"},
        {"not found", u"<A id=\"y\" href=\"./one\">1</A>", false, u"kept"},
    };
    for (const auto& c : cases) {
        Load(c.body);
        const auto link = scanner.FindActionLink(u"id=\"x\"");
        EXPECT_EQ(link.has_value(), c.found) << c.name;
        EXPECT_EQ(link.value_or(u"kept"), c.work) << c.name;
    }
}

TEST_F(ScannerTest, FindActionLinkRunsTheCallbackBeforeEachLineExamined) {
    Load(u"a\nb\n<A id=\"x\" href=\"./f\">f</A>\nd");
    int calls = 0;
    EXPECT_TRUE(scanner.FindActionLink(u"id=\"x\"", [&] { ++calls; }).has_value());
    // The third line matches and is counted too; the fourth is never looked at.
    EXPECT_EQ(calls, 3);
    Load(u"");
    calls = 0;
    EXPECT_FALSE(scanner.FindActionLink(u"id=\"x\"", [&] { ++calls; }));
    EXPECT_EQ(calls, 0);
}

TEST_F(ScannerTest, AnswersForTheTextHeldNow) {
    // The labels and links found in one text are not the answers for the next one, also
    // when that text is put in the lines without the scanner.
    state.BaseUrl = u"http://b";
    const std::u16string one =
        u"<A id=\"profitAllLink\" href=\"./one\">1</A>\n" + ServiceLine(u"3");
    // Same length and layout as the first text, with the id changed by one letter, so an answer
    // remembered by size or position would show up as wrong.
    const std::u16string two =
        u"<A id=\"profitAllLonk\" href=\"./two\">2</A>\n" + ServiceLine(u"8");
    Load(one);
    EXPECT_EQ(scanner.FindActionLink(game::ProfitAllLink), u"http://b/one");
    EXPECT_EQ(Check(u"5"), "-");
    // Goes around the scanner on purpose: it has to notice the new text without a load.
    state.PageLines.Assign(two);
    EXPECT_FALSE(scanner.FindActionLink(game::ProfitAllLink));
    EXPECT_FALSE(scanner.PageTextContains(game::ProfitAllLink));
    EXPECT_EQ(Check(u"5"), "+");
    Load(one);
    EXPECT_TRUE(scanner.PageTextContains(game::ProfitAllLink));
    // The callback takes the search that goes line by line, which must agree with the quicker one.
    EXPECT_EQ(scanner.FindActionLink(game::ProfitAllLink, [] {}), u"http://b/one");
}

TEST_F(ScannerTest, FailedReadKeepsThePreviousLines) {
    Load(u"one\ntwo");
    bridge.failReads = 1;
    // The error reaches the caller, and the lines of the last good load remain usable.
    EXPECT_THROW(tarmaq::test::RunAtOnce(scanner.LoadPageLines()), tarmaq::browser::BridgeError);
    EXPECT_EQ(Lines(state.PageLines), (std::vector<std::u16string>{u"one", u"two"}));
}

namespace {

// The scanning rules read plainly, over lines that are texts of their own: what the
// scanner must agree with, whatever it does to be quick.
struct PlainScan {
    std::vector<std::u16string> lines;
    std::u16string baseUrl;
    // The last cut or address. It is left alone when no line was examined, which the comparison
    // relies on.
    std::u16string work;

    explicit PlainScan(std::u16string_view text) {
        std::u16string line;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != u'\r' && text[i] != u'\n') {
                line += text[i];
                continue;
            }
            lines.push_back(line);
            line.clear();
            // Skips the LF of a CR LF pair, which would otherwise add an empty line.
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        }
        // Text after the last break is a line only if there is some, so neither an empty page nor
        // a final break adds one.
        if (!line.empty())
            lines.push_back(line);
    }

    bool Contains(std::u16string_view marker) const {
        std::u16string joined;
        // Each line gets CR LF, whatever break the page had and even after the last line. A marker
        // such as "</A>\r\nhref" can thus match across two lines broken by a lone LF.
        for (const auto& line : lines)
            joined += line + u"\r\n";
        return Pos(marker, joined) > 0;
    }

    // "-" not enough, "+" enough, "!" a number that could not be read.
    std::string Check(const std::u16string& label, const std::u16string& threshold) {
        if (Contains(label + u" </A>"))
            return "-";
        std::string findings;
        for (const auto& line : lines) {
            // An empty label skips no line, so every line is examined.
            if (Pos(label, line) == 0 && !label.empty())
                continue;
            const auto a = Pos(u"</A>", line);
            const auto p = Pos(label, line);
            // Positions count from 1, and 0 means not found. For a label of 19 characters at
            // position 1 and "</A>" at 110, this asks for 105 characters from position 20 and gets
            // the 94 that are left, "</A>" included.
            work = Cut(line, p + std::int64_t(label.size()), a - 5);
            // In the same example "</A>" is now at 91, and 91 - 74 keeps 17 characters, exactly "
            // (<SPAN>7</SPAN>)". Without "</A>" the length is negative and nothing is kept.
            work = Cut(work, 0, Pos(u"</A>", work) - 74);
            work = ReplaceEvery(ReplaceEvery(work, u"(<SPAN>", u""), u"</SPAN>)", u"");
            try {
                // Converted before the count, so a bad threshold is the failure reported when both
                // are bad; work already holds the cut by then.
                const auto t = StrToInt(threshold);
                if (StrToInt(work) >= t)
                    return findings + "+";
            } catch (const ConversionError&) {
                return findings + "!";
            }
            findings += "-";
        }
        return findings;
    }

    bool Find(const std::u16string& id, int& examined) {
        for (const auto& line : lines) {
            // Counted before the test, so the matching line is included, as with the scanner's
            // callback.
            ++examined;
            if (Pos(id, line) == 0 && !id.empty())
                continue;
            auto cut = Cut(line, Pos(u"href", line) + 4, Pos(u"\">", line) - 2);
            // The first cut measures its length from the start of the line and so runs past the
            // target; this one ends it at the "\">" found within the cut.
            cut = Cut(cut, 0, Pos(u"\">", cut) - 1);
            work = ReplaceEvery(cut, u"=\".", baseUrl);
            return true;
        }
        return false;
    }
};

// A page put together from the pieces the rules turn on, at random.
std::u16string RandomPage(std::mt19937& random) {
    // Fillers of 72, 73 and 74 characters sit just around the length at which a count reads
    // cleanly. Single CR and LF pieces can also meet and form one break.
    static const std::u16string pieces[] = {
        u"<SPAN>Сервис</SPAN>",
        u"<SPAN>Диспетчерская</SPAN>",
        u" </A>",
        u"</A>",
        u"</a>",
        u" (<SPAN>",
        u"</SPAN>)",
        u"7",
        u"12",
        u"-",
        u" ",
        u"href",
        u"=\".",
        u"\">",
        u"/path",
        u"profitAllLink",
        u"Найден ключ",
        u"\r",
        u"\n",
        u"\r\n",
        u"\u040A",
        u"\u0D0A",
        std::u16string(72, u'-'),
        std::u16string(73, u'-'),
        std::u16string(74, u'-'),
        // The count parts of lines that read, below and above the thresholds.
        u" (<SPAN>3</SPAN>)" + std::u16string(73, u'-') + u"</A>",
        u" (<SPAN>9</SPAN>)" + std::u16string(73, u'-') + u"</A>",
        u"<SPAN>Сервис</SPAN> (<SPAN>2</SPAN>)" + std::u16string(73, u'-') + u"</A>\n",
        u"<SPAN>Сервис</SPAN> (<SPAN>8</SPAN>)" + std::u16string(73, u'-') + u"</A>\r\n",
        u"href=\"./x\">",
    };
    std::u16string page;
    // Zero pieces give an empty page, so that case is drawn as well.
    const int count = std::uniform_int_distribution<int>(0, 30)(random);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    for (int i = 0; i < count; ++i)
        page += pieces[pick(random)];
    return page;
}

} // namespace

TEST_F(ScannerTest, AgreesWithTheRulesReadPlainly) {
    state.BaseUrl = u"http://b";
    // The last two are edge cases: an empty label examines every line, and one holding a break can
    // match no line, since lines contain none.
    const std::u16string labels[] = {ServiceLabel, u"<SPAN>Диспетчерская</SPAN>", u"", u"a\nb"};
    const std::u16string thresholds[] = {u"5", u"0", u""};
    const std::u16string markers[] = {ServiceLabel + u" </A>", u"Найден ключ", u"</A>\r\nhref", u"",
                                      u"\n"};
    const std::u16string ids[] = {u"profitAllLink", u"href", u"", u"\r\n"};
    // The fixed seed repeats the same pages from run to run with one library, and a failure prints
    // its page.
    std::mt19937 random(20261216);
    for (int round = 0; round < 3000; ++round) {
        const auto text = RandomPage(random);
        Load(text);
        PlainScan plain(text);
        plain.baseUrl = state.BaseUrl;
        const auto where = "page: " + Utf16ToUtf8(text);
        // Compared first, so that a later mismatch points to the scanning and not to the
        // splitting.
        ASSERT_EQ(Lines(state.PageLines), plain.lines) << where;
        for (const auto& marker : markers)
            ASSERT_EQ(scanner.PageTextContains(marker), plain.Contains(marker)) << where;
        for (const auto& label : labels) {
            for (const auto& threshold : thresholds) {
                // Set anew each time: when no line is examined, lastCut is empty and both sides
                // must come out as "before".
                plain.work = u"before";
                const auto check = scanner.CheckSectionCount(label, [&] { return threshold; });
                auto findings = Findings(check);
                // Written the way PlainScan marks a number it could not read, after the findings
                // made before it.
                if (check.failure)
                    findings += "!";
                ASSERT_EQ(findings, plain.Check(label, threshold)) << where;
                ASSERT_EQ(check.lastCut.value_or(u"before"), plain.work) << where;
            }
        }
        for (const auto& id : ids) {
            // With a step before each line looked at, and without (the quicker search).
            for (const bool counted : {true, false}) {
                int examined = 0, plainExamined = 0;
                plain.work = u"before";
                const auto link = counted ? scanner.FindActionLink(id, [&] { ++examined; })
                                          : scanner.FindActionLink(id);
                ASSERT_EQ(link.has_value(), plain.Find(id, plainExamined)) << where;
                // Without a callback the scanner gives no number of lines examined, so there is
                // nothing to compare.
                if (counted) {
                    ASSERT_EQ(examined, plainExamined) << where;
                }
                ASSERT_EQ(link.value_or(u"before"), plain.work) << where;
            }
        }
    }
}
