// The files that go with a settings file: where the journal, the log and the page copies
// are, and the names of the one-program lock and socket. The lock's name and the key must
// stay what they were, so that a program of an older build and one of this build still
// keep off each other's settings.
#include "SettingsFiles.h"

#include "FileSystem.h"
#include "PrivateFiles.h"
#include "TempDir.h"
#include "UserIdentity.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

using tarmaq::platform::PathToUtf8;
using tarmaq::shell::SettingsFiles;
using tarmaq::test::TempDir;
namespace fs = std::filesystem;

namespace {

fs::path U8(const char* text) {
    return fs::path(reinterpret_cast<const char8_t*>(text));
}

std::string Folded(std::string name, bool folded) {
    if (folded)
        for (auto& c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

} // namespace

#ifndef _WIN32
// The keys are the first 24 hex digits of SHA-256 over "<user>\n<canonical settings>".
// The settings live under a folder that does not exist, so that nothing of the machine
// enters the canonical name.
TEST(SettingsFiles, NamesBesideTheSettingsAndOfTheUser) {
    struct Case {
        const char* name;
        const char* settings;
        const char16_t* user;
        const char* runtime;
        const char* journal;
        const char* log;
        const char* pages;
        const char* lock;
        const char* key;
        const char* socket;
    };
    const Case cases[] = {
        {"the usual", "/tarmaq-absent/home/pilot/.config/tarmaq-bot/settings.ini",
         u"S-1-5-21-1000-1000-1000-1000", "/tmp/tarmaq-bot-1000",
         "/tarmaq-absent/home/pilot/.config/tarmaq-bot/journal.db",
         "/tarmaq-absent/home/pilot/.config/tarmaq-bot/bot.log",
         "/tarmaq-absent/home/pilot/.config/tarmaq-bot/pages",
         "/tarmaq-absent/home/pilot/.config/tarmaq-bot/settings.ini.lock",
         "18d1db37f48ee3f7e1e7a177",
         "/tmp/tarmaq-bot-1000/tarmaq-bot-18d1db37f48ee3f7e1e7a177.socket"},
        {"another user, the same file", "/tarmaq-absent/home/pilot/.config/tarmaq-bot/settings.ini",
         u"S-1-5-21-1000-1000-1000-1001", "/tmp/tarmaq-bot-1001",
         "/tarmaq-absent/home/pilot/.config/tarmaq-bot/journal.db",
         "/tarmaq-absent/home/pilot/.config/tarmaq-bot/bot.log",
         "/tarmaq-absent/home/pilot/.config/tarmaq-bot/pages",
         "/tarmaq-absent/home/pilot/.config/tarmaq-bot/settings.ini.lock",
         "df52483fff6764a3b56a10db",
         "/tmp/tarmaq-bot-1001/tarmaq-bot-df52483fff6764a3b56a10db.socket"},
        {"letters beyond ASCII", "/tarmaq-absent/home/игрок/Настройки бота/settings.ini",
         u"S-1-5-21-1000-1000-1000-1001", "/tmp/tarmaq-bot-1001",
         "/tarmaq-absent/home/игрок/Настройки бота/journal.db",
         "/tarmaq-absent/home/игрок/Настройки бота/bot.log",
         "/tarmaq-absent/home/игрок/Настройки бота/pages",
         "/tarmaq-absent/home/игрок/Настройки бота/settings.ini.lock", "8e5d639168cdc783b398fa89",
         "/tmp/tarmaq-bot-1001/tarmaq-bot-8e5d639168cdc783b398fa89.socket"},
        // The files beside it follow the name as given; the lock and the key the file itself.
        // Any settings file but "settings.ini" gives them its own name.
        {"a roundabout name, another settings file", "/tarmaq-absent/srv/bots/../ёлка/другие.ini",
         u"S-1-5-21-1000-1000-1000-1000", "/tmp/tarmaq-bot-1000",
         "/tarmaq-absent/srv/bots/../ёлка/другие.journal.db",
         "/tarmaq-absent/srv/bots/../ёлка/другие.log",
         "/tarmaq-absent/srv/bots/../ёлка/другие.pages", "/tarmaq-absent/srv/ёлка/другие.ini.lock",
         "c79cd07b417b88333db9b426",
         "/tmp/tarmaq-bot-1000/tarmaq-bot-c79cd07b417b88333db9b426.socket"},
        {"a second account beside the first", "/tarmaq-absent/home/pilot/bots/alice.ini",
         u"S-1-5-21-1000-1000-1000-1000", "/tmp/tarmaq-bot-1000",
         "/tarmaq-absent/home/pilot/bots/alice.journal.db",
         "/tarmaq-absent/home/pilot/bots/alice.log", "/tarmaq-absent/home/pilot/bots/alice.pages",
         "/tarmaq-absent/home/pilot/bots/alice.ini.lock", "", ""},
        // Only the usual name exactly keeps the usual files.
        {"the usual name in other letters", "/tarmaq-absent/home/pilot/bots/Settings.INI",
         u"S-1-5-21-1000-1000-1000-1000", "/tmp/tarmaq-bot-1000",
         "/tarmaq-absent/home/pilot/bots/Settings.journal.db",
         "/tarmaq-absent/home/pilot/bots/Settings.log",
         "/tarmaq-absent/home/pilot/bots/Settings.pages",
         "/tarmaq-absent/home/pilot/bots/Settings.INI.lock", "", ""},
        {"no extension", "/tarmaq-absent/home/pilot/bots/bob", u"S-1-5-21-1000-1000-1000-1000",
         "/tmp/tarmaq-bot-1000", "/tarmaq-absent/home/pilot/bots/bob.journal.db",
         "/tarmaq-absent/home/pilot/bots/bob.log", "/tarmaq-absent/home/pilot/bots/bob.pages",
         "/tarmaq-absent/home/pilot/bots/bob.lock", "", ""},
    };
    for (const auto& c : cases) {
        const SettingsFiles files(U8(c.settings), c.user);
        EXPECT_EQ(PathToUtf8(files.Journal()), c.journal) << c.name;
        EXPECT_EQ(PathToUtf8(files.Log()), c.log) << c.name;
        EXPECT_EQ(PathToUtf8(files.Pages()), c.pages) << c.name;
        EXPECT_EQ(PathToUtf8(files.Lock()), c.lock) << c.name;
        if (!*c.key)
            continue; // the key and the socket as the other cases have them
        EXPECT_EQ(files.Key(), c.key) << c.name;
        EXPECT_EQ(files.SocketName(U8(c.runtime)), c.socket) << c.name;
        EXPECT_EQ(PathToUtf8(files.LockIn(U8(c.runtime))),
                  std::string(c.runtime) + "/tarmaq-bot-" + c.key + ".lock")
            << c.name;
        // The runtime folder is chosen so that its longest name still fits a socket's address.
        EXPECT_LE(U8(c.socket).filename().native().size(), tarmaq::platform::LongestRuntimeName);
        EXPECT_LE(files.LockIn(U8(c.runtime)).filename().native().size(),
                  tarmaq::platform::LongestRuntimeName);
    }
}
#endif

// The same file reached through a link, or by a relative name, is one program's; another
// file beside it is another's. A relative name keeps the files beside it relative.
TEST(SettingsFiles, OneFileWhicheverWayItIsNamed) {
    TempDir dir;
    fs::create_directory(dir.Path() / U8("Папка"));
    const auto settings = dir.Path() / U8("Папка") / "settings.ini";
    tarmaq::test::WriteFile(settings, "");
    const SettingsFiles direct(settings, u"S-1-5-21-7");
    fs::path lock = fs::canonical(settings);
    lock += ".lock";
    EXPECT_EQ(direct.Lock(), lock);
    EXPECT_EQ(direct.Key().size(), 24u);
    EXPECT_EQ(direct.Key().find_first_not_of("0123456789abcdef"), std::string::npos)
        << direct.Key();

    std::error_code ec;
    fs::create_directory_symlink(dir.Path() / U8("Папка"), dir / "link", ec);
    if (!ec) { // Windows may not allow links without the right
        const SettingsFiles linked(dir / "link" / "settings.ini", u"S-1-5-21-7");
        EXPECT_EQ(linked.Key(), direct.Key());
        EXPECT_EQ(linked.Lock(), direct.Lock());
        EXPECT_EQ(linked.Journal(), dir / "link" / "journal.db") << "beside the name as given";
    }

    const auto before = fs::current_path();
    fs::current_path(dir.Path() / U8("Папка"));
    const SettingsFiles relative(fs::path("settings.ini"), u"S-1-5-21-7");
    const std::string relativeKey = relative.Key();
    const fs::path relativeLock = relative.Lock();
    EXPECT_EQ(relative.Journal(), fs::path("journal.db"));
    EXPECT_EQ(relative.Log(), fs::path("bot.log"));
    EXPECT_EQ(relative.Pages(), fs::path("pages"));
    fs::current_path(before);
    EXPECT_EQ(relativeKey, direct.Key());
    EXPECT_EQ(relativeLock, direct.Lock());

    EXPECT_NE(SettingsFiles(dir.Path() / U8("Папка") / "other.ini", u"S-1-5-21-7").Key(),
              direct.Key());
    EXPECT_NE(SettingsFiles(settings, u"S-1-5-21-8").Key(), direct.Key()) << "another user";
#ifdef _WIN32
    EXPECT_EQ(direct.SocketName(dir.Path()), "tarmaq-bot-" + direct.Key()) << "a pipe's name";
#endif
}

// The file system decides which names are one: on Windows "Settings.ini" is the usual
// settings file. No two settings files in one folder share a journal, a log or pages,
// "bot.ini" and the usual settings file's "bot.log" included.
TEST(SettingsFiles, NoTwoSettingsFilesInAFolderShareAFile) {
#ifdef _WIN32
    const bool folded = true;
#else
    const bool folded = false;
#endif
    struct Case {
        const char* settings;
        const char* journal;
        const char* log;
        const char* pages;
    };
    const Case cases[] = {
        {"settings.ini", "journal.db", "bot.log", "pages"},
        {"bot.ini", "bot.journal.db", "bot.bot.log", "bot.pages"},
        {"bot.bot.ini", "bot.bot.journal.db", "bot.bot.bot.log", "bot.bot.pages"},
        {"bot", "bot.journal.db", "bot.bot.log", "bot.pages"},
        {"robot.ini", "robot.journal.db", "robot.log", "robot.pages"},
        {"bot.x.ini", "bot.x.journal.db", "bot.x.log", "bot.x.pages"},
        {"journal.ini", "journal.journal.db", "journal.log", "journal.pages"},
        {"pages.ini", "pages.journal.db", "pages.log", "pages.pages"},
        {"Settings.ini", folded ? "journal.db" : "Settings.journal.db",
         folded ? "bot.log" : "Settings.log", folded ? "pages" : "Settings.pages"},
        {"BOT.ini", "BOT.journal.db", folded ? "BOT.bot.log" : "BOT.log", "BOT.pages"},
    };
    std::map<std::string, std::string> owners; // a file, folded as the system does: whose
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        const fs::path folder = U8("/tarmaq-absent/bots");
        const SettingsFiles files(folder / c.settings, u"S-1-5-21-7");
        EXPECT_EQ(files.Journal(), folder / c.journal);
        EXPECT_EQ(files.Log(), folder / c.log);
        EXPECT_EQ(files.Pages(), folder / c.pages);
        if (std::string(c.settings) == "bot")
            continue; // "bot" and "bot.ini" are one stem: two such files do share
        const std::string settings = Folded(c.settings, folded);
        for (const auto& made :
             {files.Journal(), files.Log(), files.Pages(), files.TelegramOffset()}) {
            const std::string name = Folded(PathToUtf8(made.filename()), folded);
            const auto [at, fresh] = owners.emplace(name, settings);
            EXPECT_TRUE(fresh || at->second == settings)
                << name << " of " << settings << " and of " << at->second;
        }
    }
}

// The offset of the Telegram chat's updates is beside the settings file too, under its name.
TEST(SettingsFiles, TheTelegramOffsetIsBesideTheSettingsUnderItsName) {
    const fs::path folder = U8("/tarmaq-absent/bots");
    const std::pair<const char*, const char*> cases[] = {
        {"settings.ini", "telegram.offset"},
        {"alice.ini", "alice.telegram.offset"},
        {"telegram.ini", "telegram.telegram.offset"},
        {"bob", "bob.telegram.offset"},
    };
    for (const auto& [settings, offset] : cases)
        EXPECT_EQ(SettingsFiles(folder / settings, u"S-1-5-21-7").TelegramOffset(), folder / offset)
            << settings;
}

// Without a user given, the running user's identity is the one that counts.
TEST(SettingsFiles, TheRunningUserByDefault) {
    const auto settings = U8("/tarmaq-absent/settings.ini");
    EXPECT_EQ(SettingsFiles(settings).Key(),
              SettingsFiles(settings, tarmaq::platform::CurrentUserIdentity()).Key());
}
