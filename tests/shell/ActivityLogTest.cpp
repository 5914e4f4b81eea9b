/*
 * Checks what ends up in the activity log on disk: the form of its lines, the masking of secrets,
 * rotation by size and the folding of repeated lines into a count. The tests mostly write through
 * a log in a temporary folder and then read the file back as text. Secrets are given before the
 * lines that contain them, and a log remembers its last line, so the order of calls shapes the
 * output.
 */
#include "ActivityLog.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <regex>

using namespace tarmaq::shell;
using tarmaq::test::ReadFile;
using tarmaq::test::TempDir;

TEST(ActivityLog, TimestampedLinesWithSecretsMasked) {
    TempDir dir;
    ActivityLog log(dir / "bot.log");
    log.SetSecret("p&ss word");
    log.Status("Проверяем наличие прибыли сервиса...");
    log.Key("Найдено ключей: 1");
    // One message carries the password plain, percent-encoded in an address, and a line break. The
    // break must become a blank.
    log.Error("bad p&ss word and http://x/?password=p%26ss%20word\nsecond line");
    const auto text = ReadFile(dir / "bot.log");
    EXPECT_EQ(text.find("p&ss"), std::string::npos);
    EXPECT_EQ(text.find("p%26ss"), std::string::npos);
    // regex_match takes the whole text, so a break left inside the third message would make a
    // fourth line without a timestamp and fail.
    const std::regex threeLines(
        R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (status|key|error) [^\n]*\n){3})");
    EXPECT_TRUE(std::regex_match(text, threeLines)) << text;
    EXPECT_NE(text.find("status Проверяем наличие прибыли сервиса...\n"), std::string::npos);
    EXPECT_NE(text.find("error bad *** and http://x/?password=*** second line\n"),
              std::string::npos);
}

TEST(ActivityLog, RotatesAtOneMebibyteKeepingThreeOlderFiles) {
    TempDir dir;
    ActivityLog log(dir / "bot.log");
    const std::string chunk(1000, 'x');
    // The number in front makes each line differ from the last; equal lines would be folded into a
    // count and fill nothing. A line takes about 1,030 bytes, so 4500 of them come to some 4.6
    // million, more than four files of one mebibyte hold, and the oldest has to be dropped.
    for (int i = 0; i < 4500; ++i)
        log.Status(std::to_string(i) + chunk);
    for (const char* name : {"bot.log", "bot.log.1", "bot.log.2", "bot.log.3"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(std::filesystem::exists(dir / name));
        // The 1100 bytes leave room for one whole line beyond the limit.
        EXPECT_LT(std::filesystem::file_size(dir / name), ActivityLog::RotateAtBytes + 1100);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "bot.log.4"));
    EXPECT_NE(ReadFile(dir / "bot.log").find("status 4499x"), std::string::npos)
        << "the newest is current";
    EXPECT_NE(ReadFile(dir / "bot.log.1").find("status 3"), std::string::npos);
}

TEST(ActivityLog, ALineThatComesAgainIsWrittenOnceWithItsCount) {
    TempDir dir;
    {
        // The inner scope destroys the log before the file is read. No different line follows the
        // last repeats, so their count must be in the file by then.
        ActivityLog log(dir / "bot.log");
        for (int i = 0; i < 5000; ++i)
            log.Status("Заправляем самолеты...");
        log.Status("Загружаем самолеты...");
        log.Status("Загружаем самолеты...");
        log.Status("Загружаем самолеты...");
    }
    const auto text = ReadFile(dir / "bot.log");
    // The first of equal lines is written as it is and the count covers the rest: 5000 give "ещё
    // 4999 раз", 3 give "ещё 2 раза".
    const std::regex expected(R"(\S+ \S+ status Заправляем самолеты\.\.\.\n)"
                              R"(\S+ \S+ status Заправляем самолеты\.\.\. \(ещё 4999 раз\)\n)"
                              R"(\S+ \S+ status Загружаем самолеты\.\.\.\n)"
                              R"(\S+ \S+ status Загружаем самолеты\.\.\. \(ещё 2 раза\)\n)");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

// The last two digits decide. An ending in 2 to 4 takes "раза" unless it is 12 to 14: 104 ends in
// 04 and gives "раза", 112 ends in 12 and gives "раз".
TEST(ActivityLog, CountsOfTimesTakeTheirRussianForm) {
    const std::pair<long long, const char*> cases[] = {
        {1, "1 раз"},       {2, "2 раза"},       {4, "4 раза"},    {5, "5 раз"},
        {11, "11 раз"},     {12, "12 раз"},      {14, "14 раз"},   {21, "21 раз"},
        {22, "22 раза"},    {104, "104 раза"},   {111, "111 раз"}, {112, "112 раз"},
        {4999, "4999 раз"}, {1003, "1003 раза"},
    };
    for (const auto& [count, text] : cases)
        EXPECT_EQ(TimesText(count), text);
}

TEST(ActivityLog, APasswordWithABlankIsMaskedWholeInAnAddress) {
    TempDir dir;
    ActivityLog log(dir / "bot.log");
    log.SetSecret("my pass");
    log.Note("refused: http://portal/mysite/?name=a&password=my pass");
    const auto text = ReadFile(dir / "bot.log");
    // A mask that stopped at the blank would leave " pass" at the line's end, which this would
    // find.
    EXPECT_EQ(text.find("pass\n"), std::string::npos) << text;
    EXPECT_NE(text.find("password=***\n"), std::string::npos) << text;
}

// The notices' tokens are masked beside the password, also as an address carries them.
TEST(ActivityLog, TheNoticesTokensAreMaskedBesideThePassword) {
    TempDir dir;
    ActivityLog log(dir / "bot.log");
    log.SetSecret("my pass");
    log.AlsoSecret("123456:AA-bot+token");
    log.AlsoSecret("tk_ntfy");
    log.Note("https://api.example/bot123456:AA-bot+token/sendMessage, Bearer tk_ntfy, my pass");
    // The same token with ":" as %3A and "+" as %2B. Its part "AA-bot" is spelled alike in both
    // forms, so the search below catches either.
    log.Note("https://api.example/bot123456%3AAA-bot%2Btoken/sendMessage");
    const auto text = ReadFile(dir / "bot.log");
    for (const char* clear : {"AA-bot", "tk_ntfy", "my pass"})
        EXPECT_EQ(text.find(clear), std::string::npos) << clear << "\n" << text;
    EXPECT_NE(text.find("/bot***/sendMessage, Bearer ***, ***\n"), std::string::npos) << text;
    // The password is set again at every way in; the tokens stay masked all the same, and
    // the password before is let go.
    log.SetSecret("other pass");
    // SetSecret replaces only the password given before it, while what AlsoSecret added remains.
    EXPECT_EQ(log.Mask("tk_ntfy, 123456:AA-bot+token, other pass"), "***, ***, ***");
    EXPECT_EQ(log.Mask("my pass"), "my pass");
}

// Replacing each "5" in ordinary text would give the password away by the gaps, so such a short
// one is masked only as the value of the address's password field.
TEST(ActivityLog, MaskingNeverPointsAtAShortPassword) {
    TempDir dir;
    ActivityLog log(dir / "bot.log");
    log.SetSecret("5");
    log.Status("5 транзита(ов) еще не доступны...");
    log.Error("http://portal/mysite/?name=pilot&password=5&x=1");
    const auto text = ReadFile(dir / "bot.log");
    EXPECT_NE(text.find("status 5 транзита(ов)"), std::string::npos) << "digits stay digits";
    // The mask ends at "&", so the next field stays readable.
    EXPECT_NE(text.find("password=***&x=1"), std::string::npos) << text;
}
