/*
 * Derives, from one settings path and a user identity, the paths of the files that go with it and
 * the names of the lock and socket. The files beside it come from Beside, which keeps the path as
 * it was named, while the lock and socket names go through Canonical, so that two routes to one
 * file meet at one lock. Nothing is created or remembered here: each call works its answer out
 * again.
 */
#include "SettingsFiles.h"

#include "Digest.h"
#include "FileSystem.h"
#include "UserIdentity.h"

#include "Utf8.h"

#include <string_view>
#include <utility>

namespace tarmaq::shell {
namespace fs = std::filesystem;

SettingsFiles::SettingsFiles(fs::path settingsFile)
    : SettingsFiles(std::move(settingsFile), platform::CurrentUserIdentity()) {}

SettingsFiles::SettingsFiles(fs::path settingsFile, std::u16string user)
    : settings_(std::move(settingsFile)), user_(std::move(user)) {}

namespace {

// Names as the file system compares them: on Windows the letters of either case are one.
bool SameName(const fs::path::string_type& a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto c = a[i];
#ifdef _WIN32
        // Only `a` is lowered, so `b` has to come in lower case already, as both callers give it.
        if (c >= 'A' && c <= 'Z')
            c = c - 'A' + 'a';
#endif
        if (c != static_cast<fs::path::value_type>(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// "bot", "bot.bot", ...: a stem whose log would be the one of the settings file with one
// "bot" less ("bot.log" being the usual settings file's).
bool OnlyBots(const fs::path::string_type& stem) {
    fs::path::string_type::size_type from = 0;
    for (;;) {
        // "bot.bot" is compared as 0 to 3, then from 4 to the end. A trailing dot, as in "bot.",
        // leaves an empty last part, which is no "bot".
        const auto dot = stem.find('.', from);
        const auto part = stem.substr(from, dot == stem.npos ? stem.npos : dot - from);
        if (!SameName(part, "bot"))
            return false;
        if (dot == stem.npos)
            return true;
        from = dot + 1;
    }
}

} // namespace

fs::path SettingsFiles::Beside(const char* usual, const char* suffix) const {
    if (SameName(settings_.filename().native(), UsualSettingsName))
        return settings_.parent_path() / usual;
    fs::path name = settings_.stem();
    // "bot.ini" beside "settings.ini" must not write into its "bot.log".
    if (std::string_view(suffix) == ".log" && OnlyBots(name.native()))
        name += ".bot";
    // Appended as text, not set as an extension, which would cut a stem with a dot: "a.b.ini"
    // gives "a.b.log", not "a.log".
    name += suffix;
    return settings_.parent_path() / name;
}

fs::path SettingsFiles::Journal() const {
    return Beside(JournalName, ".journal.db");
}
fs::path SettingsFiles::Log() const {
    return Beside(LogName, ".log");
}
fs::path SettingsFiles::Pages() const {
    return Beside(PagesName, ".pages");
}
fs::path SettingsFiles::TelegramOffset() const {
    return Beside(TelegramOffsetName, ".telegram.offset");
}

fs::path SettingsFiles::AccountList() const {
    return Beside(AccountListName, ".accounts.list");
}

fs::path SettingsFiles::Canonical() const {
    std::error_code ec;
    fs::path followed = settings_;
    try {
        followed = platform::FollowLinks(settings_);
    } catch (const std::exception&) {
        // links in a circle: the save will say so
    }
    // The weak form resolves the part of the path that exists and keeps the rest, so a file not
    // made yet has a name too.
    const auto canonical = fs::weakly_canonical(fs::absolute(followed, ec), ec);
    return ec ? followed : canonical;
}

std::string SettingsFiles::Key() const {
    // The line feed keeps user and path apart, so that "ab" with "c" does not hash as "a" with
    // "bc". Programs that build this text differently would not see each other's socket.
    return platform::Sha256Hex(text::Utf16ToUtf8(user_) + '\n' + platform::PathToUtf8(Canonical()))
        .substr(0, 24);
}

fs::path SettingsFiles::Lock() const {
    // The suffix follows the whole name, "alice.ini.lock", and for a linked file the lock stands
    // beside the link's target.
    fs::path lock = Canonical();
    lock += ".lock";
    return lock;
}

fs::path SettingsFiles::LockIn(const fs::path& runtimeFolder) const {
    return runtimeFolder / ("tarmaq-bot-" + Key() + ".lock");
}

std::string SettingsFiles::SocketName([[maybe_unused]] const fs::path& runtimeFolder) const {
#ifdef _WIN32
    return "tarmaq-bot-" + Key();
#else
    return platform::PathToUtf8(runtimeFolder / ("tarmaq-bot-" + Key() + ".socket"));
#endif
}

} // namespace tarmaq::shell
