// The entry that starts the bot with the session: written where the desktop looks, valid,
// quoted so that any folder name reaches the program whole, and removed only when it is
// this program's own.
#include "Autostart.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tarmaq::shell;
using tarmaq::test::ReadFile;
using tarmaq::test::TempDir;
using tarmaq::test::WriteFile;

TEST(Autostart, ExecArgumentsAreQuotedAsTheDesktopWantsThem) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/tarmaq-bot", R"("/usr/bin/tarmaq-bot")"},
        {"/home/me/Мои игры/settings.ini", R"("/home/me/Мои игры/settings.ini")"},
        {R"(/a "b" $HOME `x`)", R"("/a \\"b\\" \\$HOME \\`x\\`")"},
        {R"(/back\slash)", R"("/back\\\\slash")"},
        {"/100%/s.ini", R"("/100%%/s.ini")"},
    };
    for (const auto& [argument, quoted] : cases)
        EXPECT_EQ(QuoteExecArgument(argument), quoted) << argument;
}

TEST(Autostart, WrittenValidatedAndRemoved) {
#ifdef _WIN32
    GTEST_SKIP()
        << "Windows starts programs with the session from its registry, not from desktop entries";
#endif
    TempDir dir;
    const std::filesystem::path program = "/opt/tarmaq bot/tarmaq-bot";
    const auto settings = dir / "Мои настройки" / "a $b.ini";
    const auto entry = AutostartEntryPath(dir.Path(), settings);
    EXPECT_EQ(entry.parent_path(), dir / "autostart");

    EXPECT_FALSE(AutostartEnabled(entry, program, settings));
    SetAutostart(true, entry, program, settings);
    ASSERT_TRUE(std::filesystem::exists(entry));
    EXPECT_TRUE(AutostartEnabled(entry, program, settings));
    EXPECT_FALSE(AutostartEnabled(entry, program, dir / "other.ini")) << "another settings file";
    const auto text = ReadFile(entry);
    EXPECT_NE(text.find("Exec=\"/opt/tarmaq bot/tarmaq-bot\" --start --hidden --settings \""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("a \\\\$b.ini\"\n"), std::string::npos) << text;

    // The desktop's own check of the entry.
    const auto command = "desktop-file-validate '" + entry.string() + "' > '" +
                         (dir / "validate.log").string() + "' 2>&1";
    if (std::system("command -v desktop-file-validate > /dev/null 2>&1") != 0)
        ADD_FAILURE() << "desktop-file-validate (desktop-file-utils) is not installed";
    else
        EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(dir / "validate.log");

    // Another copy's entry (another settings file) is not ours to remove.
    SetAutostart(false, entry, program, dir / "other.ini");
    EXPECT_TRUE(std::filesystem::exists(entry));
    SetAutostart(false, entry, program, settings);
    EXPECT_FALSE(std::filesystem::exists(entry));
    SetAutostart(false, entry, program, settings); // nothing there: nothing to do
}

TEST(Autostart, AFolderThatCannotBeMadeSaysSo) {
    TempDir dir;
    WriteFile(dir / "autostart", "a file where the folder should be");
    EXPECT_THROW(ChangeAutostart(true, dir.Path(), "/usr/bin/tarmaq-bot", dir / "s.ini"),
                 std::runtime_error);
}

// Two settings files, two entries: turning one on or off leaves the other's. An older
// version's shared entry still counts for its own settings file and goes at the next change.
TEST(Autostart, EachSettingsFileHasAnEntryOfItsOwn) {
#ifdef _WIN32
    GTEST_SKIP()
        << "Windows starts programs with the session from its registry, not from desktop entries";
#endif
    TempDir dir;
    const std::filesystem::path program = "/usr/bin/tarmaq-bot";
    const auto alice = dir / "bots" / "alice.ini", bob = dir / "bots" / "bob.ini";
    EXPECT_NE(AutostartEntryPath(dir.Path(), alice), AutostartEntryPath(dir.Path(), bob));

    ChangeAutostart(true, dir.Path(), program, alice);
    ChangeAutostart(true, dir.Path(), program, bob);
    EXPECT_TRUE(AutostartOn(dir.Path(), program, alice))
        << "the second file's entry took the first's place";
    EXPECT_TRUE(AutostartOn(dir.Path(), program, bob));
    ChangeAutostart(false, dir.Path(), program, bob);
    EXPECT_TRUE(AutostartOn(dir.Path(), program, alice));
    EXPECT_FALSE(AutostartOn(dir.Path(), program, bob));

    // What an older version wrote for bob.
    const auto shared = SharedAutostartEntryPath(dir.Path());
    SetAutostart(true, shared, program, bob);
    EXPECT_TRUE(AutostartOn(dir.Path(), program, bob));
    EXPECT_FALSE(AutostartOn(dir.Path(), program, dir / "bots" / "carol.ini"));
    ChangeAutostart(false, dir.Path(), program, alice); // not alice's: it stays
    EXPECT_TRUE(std::filesystem::exists(shared));
    ChangeAutostart(true, dir.Path(), program, bob);
    EXPECT_FALSE(std::filesystem::exists(shared)) << "bob's own entry in its place";
    EXPECT_TRUE(AutostartOn(dir.Path(), program, bob));
}

// Windows keeps it as a value under the user's Run key, one per settings file.
TEST(Autostart, TheRunKeyValueIsWrittenAndRemoved) {
    tarmaq::platform::MemoryHive hive;
    hive.SetCurrentUser(u"S-1-5-21-1-2-3-1001");
    const std::u16string run = u"S-1-5-21-1-2-3-1001" + std::u16string(RunKeyPath);
    hive.AddKey(run);
    const std::filesystem::path program = u"C:\\Program Files\\Tarmaq Bot\\tarmaq-bot.exe";
    const std::filesystem::path settings = u"C:\\Users\\Пилот\\Мои настройки\\settings.ini";
    const std::filesystem::path other = u"D:\\second\\settings.ini";
    EXPECT_FALSE(RunEntryEnabled(hive, program, settings));
    SetRunEntry(hive, true, program, settings);
    SetRunEntry(hive, true, program, other);
    EXPECT_TRUE(RunEntryEnabled(hive, program, settings));
    const auto value = hive.OpenForValues(run)->ReadString(RunValueName(settings));
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, u"\"" + program.u16string() + u"\" --start --hidden --settings \"" +
                          settings.u16string() + u"\"");
    SetRunEntry(hive, false, program, settings);
    EXPECT_FALSE(RunEntryEnabled(hive, program, settings));
    EXPECT_TRUE(RunEntryEnabled(hive, program, other)) << "another copy's stays";

    tarmaq::platform::MemoryHive noRunKey;
    noRunKey.SetCurrentUser(u"S-1-5-21-9");
    EXPECT_THROW(SetRunEntry(noRunKey, true, program, settings), tarmaq::platform::RegistryError);
}
