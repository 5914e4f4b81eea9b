#include "PageScanner.h"

#include "FakeBridge.h"
#include "Text.h"

#include <gtest/gtest.h>

using namespace tarmaq::bot;
using tarmaq::test::FakeBridge;

namespace {

const std::u16string ServiceLabel = u"<SPAN>Сервис</SPAN>";

// A count line as the game shows it: 20 characters of markup, the label, the count part,
// `tail` characters of further markup, then "</A>".
std::u16string CountLine(const std::u16string& count, std::size_t tail,
                         char16_t filler = u'-') {
    return std::u16string(u"<A href=\"./service\">").substr(0, 20) + ServiceLabel +
           u" (<SPAN>" + count + u"</SPAN>)" + std::u16string(tail, filler) + u"</A>";
}

struct ScannerTest : ::testing::Test {
    BotState state;
    FakeBridge bridge;
    PageScanner scanner{state, bridge};

    void Load(const std::u16string& body) {
        bridge.page.body = body;
        scanner.LoadPageLines();
    }

    // Runs the check and records its actions in order: "-" not enough, "+" enough.
    std::string Check(const std::u16string& threshold) {
        std::string actions;
        scanner.CheckSectionCount(
            ServiceLabel, [&] { return threshold; }, [&] { actions += "-"; },
            [&] { actions += "+"; });
        return actions;
    }
};

} // namespace

TEST(SplitPageLines, LineBreaks) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string> lines;
    } cases[] = {
        {u"a\r\nb", {u"a", u"b"}},       {u"a\rb", {u"a", u"b"}},
        {u"a\nb", {u"a", u"b"}},         {u"a\n\rb", {u"a", u"", u"b"}},
        {u"a\n", {u"a"}},                {u"a\r\n\r\n", {u"a", u""}},
        {u"", {}},                       {u"\n", {u""}},
        {u"a\n\nb", {u"a", u"", u"b"}},
        // Characters one of whose bytes is a CR or LF byte are no breaks.
        {u"\u040A\n\u040D\r\u0A0D\u0D0A", {u"\u040A", u"\u040D", u"\u0A0D\u0D0A"}},
    };
    for (const auto& c : cases) {
        std::vector<std::u16string> lines{u"old"};
        SplitPageLines(c.text, lines);
        EXPECT_EQ(lines, c.lines) << Utf16ToUtf8(c.text);
    }
}

TEST_F(ScannerTest, WorkedCountExampleReadsSeven) {
    const auto line = CountLine(u"7", 73);
    ASSERT_EQ(line.size(), 133u);
    EXPECT_EQ(scanner.ReadSectionCount(line, ServiceLabel), u" 7");
    EXPECT_EQ(state.WorkText, u" 7");
    EXPECT_EQ(StrToInt(state.WorkText), 7);
}

TEST_F(ScannerTest, CountLineShapeVariants) {
    // 72 characters lose the closing parenthesis; 74 keep one character of the markup.
    EXPECT_EQ(scanner.ReadSectionCount(CountLine(u"7", 72), ServiceLabel), u" 7</SPAN>");
    EXPECT_EQ(scanner.ReadSectionCount(CountLine(u"7", 74), ServiceLabel), u" 7-");
    EXPECT_EQ(scanner.ReadSectionCount(CountLine(u"7", 74, u'3'), ServiceLabel), u" 73");
    // Fewer than 74 characters between the label and "</A>": nothing.
    EXPECT_EQ(scanner.ReadSectionCount(ServiceLabel + std::u16string(73, u'-') + u"</A>",
                                       ServiceLabel),
              u"");
    // A short line with no "</A>" at all.
    EXPECT_EQ(scanner.ReadSectionCount(ServiceLabel + u" (<SPAN>7</SPAN>)", ServiceLabel), u"");
}

TEST_F(ScannerTest, EmptyPage) {
    Load(u"");
    EXPECT_TRUE(state.PageLines.empty());
    EXPECT_FALSE(scanner.PageTextContains(u"Найден"));
    EXPECT_EQ(Check(u"5"), "");
    state.WorkText = u"kept";
    EXPECT_FALSE(scanner.FindActionLink(u"profitAllLink"));
    EXPECT_EQ(state.WorkText, u"kept");
}

TEST_F(ScannerTest, SectionCountAgainstThreshold) {
    struct Case {
        const char* name;
        std::u16string body;
        std::u16string threshold;
        std::string actions;
    } cases[] = {
        {"equal is enough", CountLine(u"5", 73), u"5", "+"},
        {"above", CountLine(u"9", 73), u"5", "+"},
        {"below", CountLine(u"4", 73), u"5", "-"},
        {"threshold 0 with count 0", CountLine(u"0", 73), u"0", "+"},
        {"threshold with a leading space", CountLine(u"5", 73), u" 5", "+"},
        {"no label", u"<A>nothing</A>", u"5", ""},
        {"no-count marker", ServiceLabel + u" </A>", u"0", "-"},
        {"no-count marker wins over a count",
         CountLine(u"9", 73) + u"\n" + ServiceLabel + u" </A>", u"1", "-"},
        {"below then enough, in that order", CountLine(u"1", 73) + u"\r\n" + CountLine(u"8", 73),
         u"5", "-+"},
        {"enough stops the check", CountLine(u"8", 73) + u"\n" + CountLine(u"1", 73), u"5", "+"},
    };
    for (const auto& c : cases) {
        Load(c.body);
        EXPECT_EQ(Check(c.threshold), c.actions) << c.name;
    }
}

TEST_F(ScannerTest, MarkersMatchExactly) {
    // "</a>" is no no-count marker: the line is examined as a count line and fails.
    Load(ServiceLabel + u" </a>");
    EXPECT_THROW(Check(u"5"), ConversionError);
    // A count span that carries attributes is not "(<SPAN>".
    Load(u"<A>" + ServiceLabel + u" (<SPAN class=\"n\">7</SPAN>)" + std::u16string(73, u'-') + u"</A>");
    EXPECT_THROW(Check(u"5"), ConversionError);
}

TEST_F(ScannerTest, ThresholdIsReadBeforeTheCountAndAnewPerLine) {
    Load(u"<A>" + ServiceLabel + u" (<SPAN>x</SPAN>)" + std::u16string(73, u'-') + u"</A>");
    try {
        Check(u"");
        FAIL() << "no error";
    } catch (const ConversionError& e) {
        EXPECT_NE(std::string(e.what()).find("''"), std::string::npos) << e.what();
    }

    Load(CountLine(u"3", 73) + u"\n" + CountLine(u"3", 73));
    int reads = 0;
    std::string actions;
    scanner.CheckSectionCount(
        ServiceLabel, [&] { return ++reads == 1 ? std::u16string(u"5") : std::u16string(u"3"); },
        [&] { actions += "-"; }, [&] { actions += "+"; });
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(actions, "-+");
}

TEST_F(ScannerTest, BadCountLineFailsAfterEarlierActions) {
    Load(CountLine(u"1", 73) + u"\n" + CountLine(u"7", 72));
    std::string actions;
    EXPECT_THROW(scanner.CheckSectionCount(
                     ServiceLabel, [] { return std::u16string(u"5"); }, [&] { actions += "-"; },
                     [&] { actions += "+"; }),
                 ConversionError);
    EXPECT_EQ(actions, "-");
}

TEST_F(ScannerTest, FindActionLinkCutsTheTarget) {
    state.BaseUrl = u"http://game.test";
    // The worked example: 20 characters of tag holding the id, "href", "=\".", the rest of
    // the target (20 characters from "/"), "\">", 19 characters of text, "</A>".
    const std::u16string target = u"/service?all=1&k=abc";
    ASSERT_EQ(target.size(), 20u);
    const std::u16string line = u"<A id=profitAllLink href=\"." + target + u"\">" +
                                std::u16string(19, u'T') + u"</A>";
    ASSERT_EQ(line.size(), 72u);
    Load(u"<P>first</P>\n" + line);
    ASSERT_TRUE(scanner.FindActionLink(u"profitAllLink"));
    EXPECT_EQ(state.WorkText, u"http://game.test" + target);
}

TEST_F(ScannerTest, FindActionLinkOddLines) {
    state.BaseUrl = u"http://b";
    struct Case {
        const char* name;
        std::u16string body;
        bool found;
        std::u16string work;
    } cases[] = {
        {"first line with the id counts",
         u"<A id=\"x\" href=\"./one\">1</A>\n<A id=\"x\" href=\"./two\">2</A>", true, u"http://b/one"},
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
        state.WorkText = u"kept";
        Load(c.body);
        EXPECT_EQ(scanner.FindActionLink(u"id=\"x\""), c.found) << c.name;
        EXPECT_EQ(state.WorkText, c.work) << c.name;
    }
}

TEST_F(ScannerTest, FindActionLinkRunsTheCallbackBeforeEachLineExamined) {
    Load(u"a\nb\n<A id=\"x\" href=\"./f\">f</A>\nd");
    int calls = 0;
    EXPECT_TRUE(scanner.FindActionLink(u"id=\"x\"", [&] { ++calls; }));
    EXPECT_EQ(calls, 3);
    Load(u"");
    calls = 0;
    EXPECT_FALSE(scanner.FindActionLink(u"id=\"x\"", [&] { ++calls; }));
    EXPECT_EQ(calls, 0);
}

TEST_F(ScannerTest, FailedReadKeepsThePreviousLines) {
    Load(u"one\ntwo");
    bridge.failReads = 1;
    EXPECT_THROW(scanner.LoadPageLines(), tarmaq::browser::BridgeError);
    EXPECT_EQ(state.PageLines, (std::vector<std::u16string>{u"one", u"two"}));
}
