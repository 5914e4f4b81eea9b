#include "ActivityLog.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <regex>

using namespace tarmaq::app;
using tarmaq::test::ReadFile;
using tarmaq::test::TempDir;

TEST(ActivityLog, TimestampedLinesWithSecretsMasked) {
    TempDir dir;
    ActivityLog log(dir / "bot.log");
    log.SetSecret("p&ss word");
    log.Status("Проверяем наличие прибыли сервиса...");
    log.Key("Найдено ключей: 1");
    log.Error("bad p&ss word and http://x/?password=p%26ss%20word\nsecond line");
    const auto text = ReadFile(dir / "bot.log");
    EXPECT_EQ(text.find("p&ss"), std::string::npos);
    EXPECT_EQ(text.find("p%26ss"), std::string::npos);
    const std::regex threeLines(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (status|key|error) [^\n]*\n){3})");
    EXPECT_TRUE(std::regex_match(text, threeLines)) << text;
    EXPECT_NE(text.find("status Проверяем наличие прибыли сервиса...\n"), std::string::npos);
    EXPECT_NE(text.find("error bad *** and http://x/?password=*** second line\n"), std::string::npos);
}

TEST(ActivityLog, RotatesAtOneMebibyteKeepingOneOlderFile) {
    TempDir dir;
    ActivityLog log(dir / "bot.log");
    const std::string chunk(1000, 'x');
    for (int i = 0; i < 2200; ++i)
        log.Status(chunk);
    const auto current = std::filesystem::file_size(dir / "bot.log");
    const auto older = std::filesystem::file_size(dir / "bot.log.1");
    EXPECT_LT(current, ActivityLog::RotateAtBytes + 1100);
    EXPECT_GE(older, ActivityLog::RotateAtBytes);
    EXPECT_LT(older, ActivityLog::RotateAtBytes + 1100);
    EXPECT_FALSE(std::filesystem::exists(dir / "bot.log.2"));
}
