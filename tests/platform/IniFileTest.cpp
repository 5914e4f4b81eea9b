#include "IniFile.h"

#include "TempDir.h"

#include <gtest/gtest.h>

using namespace tarmaq::platform;
using tarmaq::test::ReadFile;
using tarmaq::test::TempDir;
using tarmaq::test::WriteFile;

TEST(IniInteger, ReadingRule) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"0", 0},       {"-1", -1},      {"7", 7},         {"0x1", 1},     {"0X1f", 31},
        {"-5", -5},     {"+2", 2},       {" 3 ", 3},       {"0x", std::nullopt},
        {"", std::nullopt}, {"junk", std::nullopt}, {"1x", std::nullopt}, {"0xZZ", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseIniInteger(c.text), c.value) << c.text;
}

TEST(IniFile, ReadsByCaseInsensitiveNamesAndFirstOccurrence) {
    TempDir dir;
    WriteFile(dir / "s.ini", "; comment\n[auth]\nLOGIN=first\nLogin=second\n[Auth]\nPass=late\n"
                             "[Options]\n  Services = 5 \nGetTransit=junk\n");
    IniFile ini(dir / "s.ini");
    EXPECT_EQ(ini.ReadString("Auth", "Login"), "first");
    EXPECT_EQ(ini.ReadString("Auth", "Pass"), std::nullopt) << "only the first [Auth] counts";
    EXPECT_EQ(ini.ReadString("OPTIONS", "services"), " 5 ") << "values as stored";
    EXPECT_TRUE(ini.ReadBool("Options", "GetTransit", true));
    EXPECT_FALSE(ini.ReadBool("Options", "GetTransit", false));
    EXPECT_EQ(ini.ReadInteger("Options", "Missing", 42), 42);
    EXPECT_EQ(ini.ReadString("Nowhere", "Login", "dflt"), "dflt");
}

TEST(IniFile, EditKeepsEveryOtherByte) {
    TempDir dir;
    const std::string original = "\xEF\xBB\xBF; my notes\r\n[Auth]\r\nType=0\r\n; keep me\r\n\r\n"
                                 "[Foreign]\r\nKey=Value\r\n[Options]\r\nServices=5";
    WriteFile(dir / "s.ini", original);
    IniFile ini(dir / "s.ini");
    EXPECT_EQ(ini.ReadInteger("Auth", "Type", 9), 0) << "the BOM is not part of the text";
    ini.WriteString("auth", "type", "1");        // replaced in place
    ini.WriteString("Auth", "Login", "pilot");   // after the last key of its section
    ini.WriteString("Options", "Transits", "3"); // after a last line without a break
    ini.WriteString("New", "A", "b");            // a new section at the end
    const std::string expected = "\xEF\xBB\xBF; my notes\r\n[Auth]\r\ntype=1\r\nLogin=pilot\r\n"
                                 "; keep me\r\n\r\n[Foreign]\r\nKey=Value\r\n[Options]\r\n"
                                 "Services=5\r\nTransits=3\r\n[New]\r\nA=b\r\n";
    EXPECT_EQ(ReadFile(dir / "s.ini"), expected);
    EXPECT_EQ(IniFile(dir / "s.ini").ReadString("Auth", "Login"), "pilot");
}

TEST(IniFile, NewFileGetsSectionsInWriteOrder) {
    TempDir dir;
    IniFile ini(dir / "new.ini");
    ini.WriteInteger("Auth", "Type", -1);
    ini.WriteString("Options", "MainPause", "7");
    ini.WriteBool("Auth", "Flag", false);
    EXPECT_EQ(ReadFile(dir / "new.ini"), "[Auth]\nType=-1\nFlag=0\n[Options]\nMainPause=7\n");
}

TEST(IniFile, BadInputIsReadAsFarAsTheRulesAllowAndKept) {
    TempDir dir;
    using namespace std::string_literals;
    const std::string junk = "\0\x01\xff\xfe[broken\n"s + std::string(10 * 1024 * 1024, 'z') +
                             "\n[Options]\nServices=4\0x\n[Options]\nServices=9\n\0"s;
    WriteFile(dir / "s.ini", junk);
    IniFile ini(dir / "s.ini");
    EXPECT_EQ(ini.ReadString("Options", "Services"), std::string("4\0x", 3));
    ini.WriteString("Options", "Transits", "2");
    const std::string after = ReadFile(dir / "s.ini");
    const std::string inserted = "Services=4\0x\nTransits=2\n"s;
    ASSERT_NE(after.find(inserted), std::string::npos);
    EXPECT_EQ(after.size(), junk.size() + std::string("Transits=2\n").size());
}

TEST(IniFile, FailedWriteNamesTheFileAndKeepsMemoryAsOnDisk) {
    TempDir dir;
    const auto path = dir / "missing-dir" / "settings.ini";
    IniFile ini(path);
    try {
        ini.WriteString("Auth", "Login", "x");
        FAIL() << "no error";
    } catch (const IniError& e) {
        EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(ini.Content(), "");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(IniFile, NoTemporaryFilesAreLeftBehind) {
    TempDir dir;
    IniFile ini(dir / "s.ini");
    for (int i = 0; i < 20; ++i)
        ini.WriteInteger("Auth", "Type", i);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}
