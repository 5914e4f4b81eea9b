// The accounts of a folder and the names a new one may take.
#include "Accounts.h"

#include "FileSystem.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using tarmaq::platform::PathToUtf8;
using tarmaq::test::TempDir;
namespace shell = tarmaq::shell;
namespace fs = std::filesystem;

namespace {

void Touch(const fs::path& file) {
    std::ofstream(file) << "[Auth]\nLogin=x\n";
}

std::vector<std::string> NamesOf(const std::vector<fs::path>& files) {
    std::vector<std::string> names;
    for (const auto& file : files)
        names.push_back(PathToUtf8(file.filename()));
    return names;
}

} // namespace

// "settings.ini" comes first, the other settings files by name; what is not a settings
// file, or is a folder named like one, is no account.
TEST(Accounts, EveryIniOfTheFolderIsAnAccountTheUsualOneFirst) {
    TempDir dir;
    for (const char* name : {"zoe.ini", "alice.ini", "settings.ini", "Bob.ini"})
        Touch(dir / name);
    Touch(dir / "alice.journal.db");
    Touch(dir / "alice.log");
    Touch(dir / ".ini");
    Touch(dir / "telegram.offset");
    // Another program's .ini, and one the player only made, are no accounts; a file the
    // player wrote by hand with the program's section is.
    std::ofstream(dir / "desktop.ini") << "[.ShellClassInfo]\nIconResource=x\n";
    std::ofstream(dir / "game.ini") << "[Options]\nVolume=3\n[Auth]\nUser=x\n";
    std::ofstream(dir / "empty.ini");
    std::ofstream(dir / "hand.ini") << "; mine\r\n  [OPTIONS] \r\nMainPause=3\r\n";
    std::ofstream(dir / "marked.ini") << "\xEF\xBB\xBF[Auth]\nLogin=x\n";
    fs::create_directories(dir / "folder.ini");
    EXPECT_EQ(NamesOf(shell::AccountFilesIn(dir.Path())),
              (std::vector<std::string>{"settings.ini", "alice.ini", "Bob.ini", "hand.ini",
                                        "marked.ini", "zoe.ini"}));
    EXPECT_TRUE(shell::AccountFilesIn(dir / "missing").empty());
    EXPECT_EQ(shell::AccountName(dir / "alice.ini"), u"alice");
}

TEST(Accounts, ANewAccountsNameBecomesItsFileOrIsRefusedWithWhy) {
    TempDir dir;
    Touch(dir / "pilot.ini");
    struct Case {
        std::u16string name;
        std::string file;    // empty: refused
        std::string refused; // a part of the reason
    } cases[] = {
        {u"second", "second.ini", ""},    {u"Второй пилот", "Второй пилот.ini", ""},
        {u"a-b_c 2", "a-b_c 2.ini", ""},  {u"", "", "Введите имя"},
        {u"PILOT", "", "уже есть"},       {u"pilot", "", "уже есть"},
        {u"../x", "", "только буквы"},    {u"a/b", "", "только буквы"},
        {u"a\\b", "", "только буквы"},    {u"a.b", "", "только буквы"},
        {u"a:b", "", "только буквы"},     {u"tab\there", "", "только буквы"},
        {u" lead", "", "пробелом"},       {u"trail ", "", "пробелом"},
        {u"con", "", "занято системой"},  {u"Com1", "", "занято системой"},
        {u"lpt9", "", "занято системой"}, {std::u16string(41, u'a'), "", "длиннее 40"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(PathToUtf8(fs::path(std::u16string_view(c.name))));
        const auto made = shell::NewAccountFile(dir.Path(), c.name);
        if (c.file.empty()) {
            EXPECT_TRUE(made.file.empty());
            EXPECT_NE(made.refused.find(c.refused), std::string::npos) << made.refused;
        } else {
            EXPECT_EQ(made.refused, "");
            EXPECT_EQ(PathToUtf8(made.file.filename()), c.file);
            EXPECT_EQ(made.file.parent_path(), dir.Path());
        }
    }
}

// The window's other accounts are the settings files its list names: files of its own
// folder that are there, each once, never the settings file itself; what the list is
// written with is what it gives back.
TEST(Accounts, TheWindowsListNamesItsOtherAccountsInTheSameFolderOnly) {
    TempDir dir;
    const auto settings = dir / "settings.ini";
    EXPECT_TRUE(shell::ListedAccounts(settings).empty()) << "no list, no other account";
    for (const char* name : {"settings.ini", "bob.ini", "alice.ini", "x y.ini"})
        Touch(dir / name);
    fs::create_directories(dir / "sub");
    Touch(dir / "sub" / "deep.ini");
    fs::create_directories(dir / "folder.ini");
    std::ofstream(dir / "accounts.list")
        << "bob.ini\r\n\nsettings.ini\n../bob.ini\nsub/deep.ini\nsub\\deep.ini\nmissing.ini\n"
           "folder.ini\nbob.ini\n./bob.ini\nx y.ini\nalice.ini";
    EXPECT_EQ(NamesOf(shell::ListedAccounts(settings)),
              (std::vector<std::string>{"bob.ini", "x y.ini", "alice.ini"}));

    shell::ListAccounts(settings, {dir / "zed.ini", dir / "bob.ini"});
    Touch(dir / "zed.ini");
    EXPECT_EQ(NamesOf(shell::ListedAccounts(settings)),
              (std::vector<std::string>{"zed.ini", "bob.ini"}));
    // Another settings file's list is its own.
    EXPECT_TRUE(shell::ListedAccounts(dir / "bob.ini").empty());
    shell::ListAccounts(dir / "bob.ini", {dir / "alice.ini"});
    EXPECT_TRUE(fs::exists(dir / "bob.accounts.list"));
    EXPECT_EQ(NamesOf(shell::ListedAccounts(dir / "bob.ini")),
              (std::vector<std::string>{"alice.ini"}));
}
