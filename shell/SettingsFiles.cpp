#include "SettingsFiles.h"

#include "Digest.h"
#include "FileSystem.h"
#include "UserIdentity.h"

#include "Utf8.h"

#include <utility>

namespace tarmaq::shell {
namespace fs = std::filesystem;

SettingsFiles::SettingsFiles(fs::path settingsFile)
    : SettingsFiles(std::move(settingsFile), platform::CurrentUserIdentity()) {}

SettingsFiles::SettingsFiles(fs::path settingsFile, std::u16string user)
    : settings_(std::move(settingsFile)), user_(std::move(user)) {}

fs::path SettingsFiles::Beside(const char* usual, const char* suffix) const {
    if (settings_.filename() == UsualSettingsName)
        return settings_.parent_path() / usual;
    fs::path name = settings_.stem();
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

fs::path SettingsFiles::Canonical() const {
    std::error_code ec;
    fs::path followed = settings_;
    try {
        followed = platform::FollowLinks(settings_);
    } catch (const std::exception&) {
        // links in a circle: the save will say so
    }
    const auto canonical = fs::weakly_canonical(fs::absolute(followed, ec), ec);
    return ec ? followed : canonical;
}

std::string SettingsFiles::Key() const {
    return platform::Sha256Hex(text::Utf16ToUtf8(user_) + '\n' + platform::PathToUtf8(Canonical()))
        .substr(0, 24);
}

fs::path SettingsFiles::Lock() const {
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
