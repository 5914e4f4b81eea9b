#include "CommandLine.h"

#include "TarmaqConfig.h"

#include <QDir>

#include <gtest/gtest.h>

using tarmaq::app::AsksForText;
using tarmaq::app::ParseCommandLine;

TEST(CommandLine, OptionsAndMistakes) {
    struct Case {
        QStringList arguments;
        int exitCode = 0;
        const char* answerHolds = nullptr; // none: the program starts
        std::optional<QString> settings = {};
        bool start = false, hidden = false;
    } cases[] = {
        {.arguments = {}},
        {.arguments = {"tarmaq-bot"}},
        {.arguments = {"tarmaq-bot", "--settings", "/srv/one/a.ini"}, .settings = "/srv/one/a.ini"},
        {.arguments = {"tarmaq-bot", "--settings=/srv/two/../b.ini"}, .settings = "/srv/b.ini"},
        {.arguments = {"tarmaq-bot", "--settings", "rel.ini"}, .settings = QDir::current().absoluteFilePath("rel.ini")},
        {.arguments = {"tarmaq-bot", "--start", "--hidden", "--settings", "/srv/a.ini"}, .settings = "/srv/a.ini",
         .start = true, .hidden = true},
        {.arguments = {"tarmaq-bot", "--hidden"}, .hidden = true},
        {.arguments = {"tarmaq-bot", "--start=now"}, .exitCode = 1, .answerHolds = "start"},
        {.arguments = {"tarmaq-bot", "--version"}, .answerHolds = tarmaq::config::Version},
        {.arguments = {"tarmaq-bot", "-v", "--bogus"}, .answerHolds = "Tarmaq Bot"},
        {.arguments = {"tarmaq-bot", "--help"}, .answerHolds = "--settings <PATH>"},
        {.arguments = {"tarmaq-bot", "--settings"}, .exitCode = 1, .answerHolds = "--help"},
        {.arguments = {"tarmaq-bot", "--settings="}, .exitCode = 1, .answerHolds = "--settings"},
        {.arguments = {"tarmaq-bot", "--bogus"}, .exitCode = 1, .answerHolds = "bogus"},
        {.arguments = {"tarmaq-bot", "stray"}, .exitCode = 1, .answerHolds = "stray"},
        // What follows belongs to the embedded browser.
        {.arguments = {"tarmaq-bot", "--webEngineArgs", "--disable-gpu", "--help"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const auto line = ParseCommandLine(c.arguments);
        EXPECT_EQ(line.exitCode, c.exitCode);
        EXPECT_EQ(line.answer.has_value(), c.answerHolds != nullptr);
        if (c.answerHolds && line.answer) {
            EXPECT_TRUE(line.answer->contains(QString::fromUtf8(c.answerHolds))) << line.answer->toStdString();
        }
        EXPECT_EQ(line.settingsFile.has_value(), c.settings.has_value());
        if (c.settings && line.settingsFile) {
            EXPECT_EQ(QString::fromStdU16String(line.settingsFile->u16string()), *c.settings);
        }
        EXPECT_EQ(AsksForText(c.arguments), c.answerHolds && c.exitCode == 0);
        EXPECT_EQ(line.start, c.start);
        EXPECT_EQ(line.hidden, c.hidden);
    }
    EXPECT_FALSE(ParseCommandLine({"/usr/bin/tarmaq-bot", "--help"}).answer->contains("<executable_name>"));
    // "--help" taken as the settings file's name: nothing to answer, the program starts.
    const auto taken = ParseCommandLine({"tarmaq-bot", "--settings", "--help"});
    EXPECT_TRUE(AsksForText({"tarmaq-bot", "--settings", "--help"}));
    EXPECT_FALSE(taken.answer.has_value());
}
