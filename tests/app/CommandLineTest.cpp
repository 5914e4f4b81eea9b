#include "CommandLine.h"

#include "TarmaqConfig.h"

#include <QDir>

#include <gtest/gtest.h>

using tarmaq::app::AsksForText;
using tarmaq::app::ParseCommandLine;

TEST(CommandLine, OptionsAndMistakes) {
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* answerHolds; // nullptr: the program starts
        std::optional<QString> settings;
    } cases[] = {
        {{}, 0, nullptr, std::nullopt},
        {{"tarmaq-bot"}, 0, nullptr, std::nullopt},
        {{"tarmaq-bot", "--settings", "/srv/one/a.ini"}, 0, nullptr, "/srv/one/a.ini"},
        {{"tarmaq-bot", "--settings=/srv/two/../b.ini"}, 0, nullptr, "/srv/b.ini"},
        {{"tarmaq-bot", "--settings", "rel.ini"}, 0, nullptr, QDir::current().absoluteFilePath("rel.ini")},
        {{"tarmaq-bot", "--version"}, 0, tarmaq::config::Version, std::nullopt},
        {{"tarmaq-bot", "-v", "--bogus"}, 0, "Tarmaq Bot", std::nullopt},
        {{"tarmaq-bot", "--help"}, 0, "--settings <PATH>", std::nullopt},
        {{"tarmaq-bot", "--settings"}, 1, "--help", std::nullopt},
        {{"tarmaq-bot", "--settings="}, 1, "--settings", std::nullopt},
        {{"tarmaq-bot", "--bogus"}, 1, "bogus", std::nullopt},
        {{"tarmaq-bot", "stray"}, 1, "stray", std::nullopt},
        // What follows belongs to the embedded browser.
        {{"tarmaq-bot", "--webEngineArgs", "--disable-gpu", "--help"}, 0, nullptr, std::nullopt},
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
    }
    EXPECT_FALSE(ParseCommandLine({"/usr/bin/tarmaq-bot", "--help"}).answer->contains("<executable_name>"));
    // "--help" taken as the settings file's name: nothing to answer, the program starts.
    const auto taken = ParseCommandLine({"tarmaq-bot", "--settings", "--help"});
    EXPECT_TRUE(AsksForText({"tarmaq-bot", "--settings", "--help"}));
    EXPECT_FALSE(taken.answer.has_value());
}
