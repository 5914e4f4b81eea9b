#pragma once

#include <filesystem>
#include <string>

namespace tarmaq::shell {

// The files that go with one settings file: the journal, the activity log and the folder of
// page copies beside it, and the one-program lock and local socket that keep a second
// program off the same settings. Every name is made here and nowhere else. Beside
// "settings.ini" they are "journal.db", "bot.log" and "pages"; beside any other settings
// file they take its name, so that two settings files in one folder share no file:
// "alice.ini" has "alice.journal.db", "alice.log" and "alice.pages". On Windows the usual
// name is the usual one in letters of either case ("Settings.ini"), as the file system
// takes it. The log of "bot.ini" is "bot.bot.log" (and of "bot.bot.ini" "bot.bot.bot.log"),
// so that it is never the usual settings file's "bot.log".
class SettingsFiles {
public:
    static constexpr const char* UsualSettingsName = "settings.ini";
    static constexpr const char* JournalName = "journal.db";
    static constexpr const char* LogName = "bot.log";
    static constexpr const char* PagesName = "pages";
    static constexpr const char* TelegramOffsetName = "telegram.offset";
    static constexpr const char* AccountListName = "accounts.list";

    // For the running user, or for the user of that identity (see platform::CurrentUserIdentity).
    explicit SettingsFiles(std::filesystem::path settingsFile);
    SettingsFiles(std::filesystem::path settingsFile, std::u16string user);

    const std::filesystem::path& Settings() const { return settings_; }
    // Beside the settings file as it was named (a relative name gives relative paths).
    std::filesystem::path Journal() const;
    std::filesystem::path Log() const;
    std::filesystem::path Pages() const;
    // The first of the Telegram chat's updates not handled yet ("telegram.offset"): kept
    // apart from the settings file, which the player edits and a save writes whole, as it
    // changes with every command.
    std::filesystem::path TelegramOffset() const;
    // The other accounts the window started with this settings file shows besides it, one
    // settings file's name a line ("accounts.list"): those the player added there.
    std::filesystem::path AccountList() const;

    // The settings file as one name, whichever way it is reached (a relative path, a link
    // to it, a linked directory) and whether or not it exists yet.
    std::filesystem::path Canonical() const;
    // The user and the canonical settings file, hashed: 24 hexadecimal digits that name the
    // lock's second place and the socket.
    std::string Key() const;
    // The lock file: beside the settings file, and where none can be made there, in the
    // user's own runtime folder (platform::UserRuntimeFolder).
    std::filesystem::path Lock() const;
    std::filesystem::path LockIn(const std::filesystem::path& runtimeFolder) const;
    // The local socket's name (UTF-8): on Windows a pipe's name (the pipe is the user's
    // only); elsewhere a path in the user's own runtime folder.
    std::string SocketName(const std::filesystem::path& runtimeFolder) const;

private:
    // The name of a file beside the settings: `usual` beside "settings.ini", else the
    // settings file's stem and `suffix`.
    std::filesystem::path Beside(const char* usual, const char* suffix) const;

    std::filesystem::path settings_;
    std::u16string user_;
};

} // namespace tarmaq::shell
