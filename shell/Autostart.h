#pragma once

#include "Registry.h"

#include <filesystem>
#include <string>

namespace tarmaq::shell {

// Starting with the computer: a desktop entry in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart, ~/.config/autostart when unset) that starts this program
// with --start --hidden on the settings file in use.

// The entry's file for one settings file, beside those of other programs and of the copies
// on other settings files: named after the settings file, as the user's own hash of it.
std::filesystem::path AutostartEntryPath(const std::filesystem::path& userConfigDir,
                                         const std::filesystem::path& settingsFile);
// The one entry an older version wrote for whichever settings file asked last: still
// taken as this settings file's when it starts this program on it, and then removed.
std::filesystem::path SharedAutostartEntryPath(const std::filesystem::path& userConfigDir);

// Whether the program starts with the session on this settings file, and the change:
// the settings file's own entry written or removed, an older shared one of its removed.
bool AutostartOn(const std::filesystem::path& userConfigDir,
                 const std::filesystem::path& executable,
                 const std::filesystem::path& settingsFile);
void ChangeAutostart(bool on, const std::filesystem::path& userConfigDir,
                     const std::filesystem::path& executable,
                     const std::filesystem::path& settingsFile);

// The entry's text for the program and the settings file.
std::string AutostartEntry(const std::filesystem::path& executable,
                           const std::filesystem::path& settingsFile);

// Whether the entry there starts this program on this settings file.
bool AutostartEnabled(const std::filesystem::path& entryFile,
                      const std::filesystem::path& executable,
                      const std::filesystem::path& settingsFile);

// Writes the entry, or removes this program's own. Throws std::runtime_error naming the
// file when that fails.
void SetAutostart(bool on, const std::filesystem::path& entryFile,
                  const std::filesystem::path& executable,
                  const std::filesystem::path& settingsFile);

// One argument of an Exec line, quoted as desktop entries want it.
std::string QuoteExecArgument(const std::string& utf8);

// On Windows the same goes to a value under the user's Run key, named after the settings
// file's folder and name so that copies on other settings files keep theirs.
inline constexpr std::u16string_view RunKeyPath =
    u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
std::u16string RunValueName(const std::filesystem::path& settingsFile);
std::u16string RunCommand(const std::filesystem::path& executable,
                          const std::filesystem::path& settingsFile);
bool RunEntryEnabled(platform::RegistryHive& hive, const std::filesystem::path& executable,
                     const std::filesystem::path& settingsFile);
// Throws platform::RegistryError when the key cannot be opened or written.
void SetRunEntry(platform::RegistryHive& hive, bool on, const std::filesystem::path& executable,
                 const std::filesystem::path& settingsFile);

} // namespace tarmaq::shell
