// The pages kept for a look when the game's pages changed: what a player sends on, so
// complete, free of the password in every form the page can carry it, and never more than
// twenty.
#include "PageCopies.h"

#include "ActivityLog.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>

using namespace tarmaq::shell;
using tarmaq::test::ReadFile;
using tarmaq::test::TempDir;

namespace {

std::set<std::string> Names(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace

TEST(PageCopies, WholePagesWithoutThePasswordInAnyForm) {
    TempDir dir;
    ActivityLog log(dir / "bot.log");
    log.SetSecret("p&ss <\"word\">\u00A0");
    PageCopies copies(dir / "pages",
                      [&](std::string text) { return log.MaskSecrets(std::move(text)); });
    // The page as the browser writes its body: the password in text ("&", "<", ">" and the
    // no-break space escaped), in a link's address (percent-encoded), in an attribute ("&",
    // the double quote and the no-break space escaped), and as it was typed.
    const std::string body =
        "<DIV class=\"menu\"><UL>\n"
        "<LI><A href=\"./runways\">Взлётные полосы</A></LI>\n"
        "<P>Пароль: p&amp;ss &lt;\"word\"&gt;&nbsp;</P>\n"
        "<A "
        "href=\"./mysite/?name=pilot&amp;password=p%26ss%20%3C%22word%22%3E%C2%A0\">профиль</A>\n"
        "<A href=\"./x?secret=p%26ss%20%3C%22word%22%3E%C2%A0&amp;n=1\">x</A>\n"
        "<INPUT value=\"p&amp;ss <&quot;word&quot;>&nbsp;\">\n"
        "<P>plain p&ss <\"word\">\u00A0</P>\n";
    const auto name = copies.Keep(1797000000, "/runways", body);
    EXPECT_EQ(name.substr(name.size() - 13), "_runways.html");
    const auto kept = ReadFile(dir / "pages" / name);
    for (const char* form : {"p&ss", "p&amp;ss", "p%26ss", "word\"", "word&quot;", "word%22"})
        EXPECT_EQ(kept.find(form), std::string::npos) << form << " in\n" << kept;
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 7) << "every line kept";
    EXPECT_NE(kept.find("<LI><A href=\"./runways\">Взлётные полосы</A></LI>\n"), std::string::npos);
}

TEST(PageCopies, AtMostTwentyTheOldestGoingFirst) {
    TempDir dir;
    PageCopies copies(dir / "pages", nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < 25; ++i)
        names.push_back(copies.Keep(1797000000 + i * 60,
                                    i % 2 ? "/service" : "/runways?action=award", "<P>x</P>"));
    // Two in the same second keep both.
    names.push_back(copies.Keep(1797000000 + 24 * 60, "/runways?action=award", "<P>y</P>"));
    const auto kept = Names(dir / "pages");
    EXPECT_EQ(kept.size(), std::size_t(PageCopies::Kept));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(kept.count(names[i]), 0u) << names[i];
    for (std::size_t i = 6; i < names.size(); ++i)
        EXPECT_EQ(kept.count(names[i]), 1u) << names[i];
    EXPECT_NE(names.back(), names[24]);
}

// A clock set back names a new copy earlier than the old ones: it is still the newest.
TEST(PageCopies, TheOldestIsTheOneWrittenFirst) {
    TempDir dir;
    PageCopies copies(dir / "pages", nullptr);
    std::vector<std::string> names;
    const auto anHourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (int i = 0; i < PageCopies::Kept; ++i) {
        names.push_back(copies.Keep(1797000000 + i * 60, "/runways", "<P>x</P>"));
        std::filesystem::last_write_time(dir / "pages" / names.back(),
                                         anHourAgo + std::chrono::seconds(i));
    }
    const auto clockBack = copies.Keep(1796000000, "/runways", "<P>y</P>");
    const auto kept = Names(dir / "pages");
    EXPECT_EQ(kept.size(), std::size_t(PageCopies::Kept));
    EXPECT_EQ(kept.count(clockBack), 1u);
    EXPECT_EQ(kept.count(names[0]), 0u);
}

TEST(PageCopies, AFolderThatCannotBeMadeIsSaidWithItsName) {
    TempDir dir;
    std::ofstream(dir / "pages") << "a file where the folder would be";
    PageCopies copies(dir / "pages", nullptr);
    try {
        copies.Keep(1797000000, "/runways", "<P>x</P>");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("pages"), std::string::npos) << e.what();
    }
}
