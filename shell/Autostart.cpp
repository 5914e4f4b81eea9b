/*
 * Switches starting with the session on and off, through desktop entry files or through a value
 * under the registry's Run key. Both ways keep no state of their own: autostart counts as on when
 * the stored text equals, character for character, what would be written now for this executable
 * and settings file. The same builders, AutostartEntry and RunCommand, therefore serve writing,
 * checking and removing. For desktop entries, AutostartOn and ChangeAutostart also take in the
 * shared entry beside the settings file's own.
 */
#include "Autostart.h"

#include "FileSystem.h"
#include "SettingsFiles.h"
#include "SystemError.h"

#include <stdexcept>

namespace tarmaq::shell {

std::filesystem::path AutostartEntryPath(const std::filesystem::path& userConfigDir,
                                         const std::filesystem::path& settingsFile) {
    return userConfigDir / "autostart" /
           ("tarmaq-bot-" + SettingsFiles(settingsFile).Key().substr(0, 16) + ".desktop");
}

std::filesystem::path SharedAutostartEntryPath(const std::filesystem::path& userConfigDir) {
    return userConfigDir / "autostart" / "tarmaq-bot.desktop";
}

bool AutostartOn(const std::filesystem::path& userConfigDir,
                 const std::filesystem::path& executable,
                 const std::filesystem::path& settingsFile) {
    return AutostartEnabled(AutostartEntryPath(userConfigDir, settingsFile), executable,
                            settingsFile) ||
           AutostartEnabled(SharedAutostartEntryPath(userConfigDir), executable, settingsFile);
}

void ChangeAutostart(bool on, const std::filesystem::path& userConfigDir,
                     const std::filesystem::path& executable,
                     const std::filesystem::path& settingsFile) {
    // The own entry comes first: if writing it throws, the shared entry is still there and
    // autostart stays as it was.
    SetAutostart(on, AutostartEntryPath(userConfigDir, settingsFile), executable, settingsFile);
    // The older shared entry goes either way once it is this file's: the file's own is
    // there instead, or none is wanted.
    SetAutostart(false, SharedAutostartEntryPath(userConfigDir), executable, settingsFile);
}

std::string QuoteExecArgument(const std::string& utf8) {
    // Inside double quotes '"', '`', '$' and '\' take a backslash; the Exec value is a
    // string of the entry, whose own escape doubles every backslash again; a '%' would
    // be a field code.
    std::string quoted = "\"";
    // Going byte by byte is enough for UTF-8, since the bytes of a longer character never equal an
    // ASCII one.
    for (const char c : utf8) {
        switch (c) {
        case '"':
        case '`':
        case '$':
            // Two backslashes go into the file: the entry's string escape makes them one, and that
            // one escapes the character inside the quotes.
            quoted += "\\\\";
            quoted += c;
            break;
        case '\\':
            // Four backslashes go into the file for one in the path: the string escape leaves two,
            // the quoting one.
            quoted += "\\\\\\\\";
            break;
        case '%':
            quoted += "%%";
            break;
        default:
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string AutostartEntry(const std::filesystem::path& executable,
                           const std::filesystem::path& settingsFile) {
    // Entries on disk are compared with this whole text. After a change to any line here, entries
    // written before it count as off, and SetAutostart no longer removes them.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tarmaq Bot\n"
           "Comment=Starts the bot with the session\n"
           "Comment[ru]=Запускает бота при входе в систему\n"
           "Icon=tarmaq-bot\n"
           "Exec=" +
           QuoteExecArgument(platform::PathToUtf8(executable)) + " --start --hidden --settings " +
           QuoteExecArgument(platform::PathToUtf8(settingsFile)) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool AutostartEnabled(const std::filesystem::path& entryFile,
                      const std::filesystem::path& executable,
                      const std::filesystem::path& settingsFile) {
    // An entry that is missing, unreadable or over 64 KiB counts as not this program's, so it
    // reads as off and is left in place by SetAutostart.
    try {
        const auto text = platform::ReadRegularFile(entryFile, 1 << 16);
        return text && *text == AutostartEntry(executable, settingsFile);
    } catch (const std::exception&) {
        return false;
    }
}

void SetAutostart(bool on, const std::filesystem::path& entryFile,
                  const std::filesystem::path& executable,
                  const std::filesystem::path& settingsFile) {
    std::error_code ec;
    // If the entry vanishes between the check and the removal, remove returns false with ec clear,
    // which is no failure; only a set ec throws.
    if (!on) {
        // Only our own entry for this settings file goes; another copy's stays.
        if (AutostartEnabled(entryFile, executable, settingsFile) &&
            !std::filesystem::remove(entryFile, ec) && ec)
            throw std::runtime_error("Не удалось удалить \"" + platform::PathToUtf8(entryFile) +
                                     "\": " + platform::SystemErrorText(ec));
        return;
    }
    // The result is not checked here: if the folder could not be made, the write below fails and
    // its message names the file.
    std::filesystem::create_directories(entryFile.parent_path(), ec);
    try {
        platform::ReplaceFileContent(entryFile, AutostartEntry(executable, settingsFile));
    } catch (const std::exception& e) {
        throw std::runtime_error("Не удалось записать \"" + platform::PathToUtf8(entryFile) +
                                 "\": " + e.what());
    }
}

std::u16string RunValueName(const std::filesystem::path& settingsFile) {
    // The full path is in the name, so two settings files called the same in different folders get
    // separate values.
    return u"Tarmaq Bot (" + settingsFile.u16string() + u")";
}

// For example: "C:\bot.exe" --start --hidden --settings "C:\a.ini", with both paths in quotes so
// that spaces do not split them.
std::u16string RunCommand(const std::filesystem::path& executable,
                          const std::filesystem::path& settingsFile) {
    // A file's path holds no double quote on Windows: quoting is enough.
    return u"\"" + executable.u16string() + u"\" --start --hidden --settings \"" +
           settingsFile.u16string() + u"\"";
}

namespace {
// Null when the user's key has no name. RunEntryEnabled takes null as off, while SetRunEntry
// throws on it, even when switching off. RunKeyPath begins with its own backslash, so the two
// parts are simply joined.
std::unique_ptr<platform::RegistryKey> OpenRunKey(platform::RegistryHive& hive) {
    const auto user = hive.CurrentUserKeyName();
    if (user.empty())
        return nullptr;
    return hive.OpenForValues(user + std::u16string(RunKeyPath));
}
} // namespace

bool RunEntryEnabled(platform::RegistryHive& hive, const std::filesystem::path& executable,
                     const std::filesystem::path& settingsFile) {
    const auto key = OpenRunKey(hive);
    return key &&
           key->ReadString(RunValueName(settingsFile)) == RunCommand(executable, settingsFile);
}

void SetRunEntry(platform::RegistryHive& hive, bool on, const std::filesystem::path& executable,
                 const std::filesystem::path& settingsFile) {
    const auto key = OpenRunKey(hive);
    if (!key)
        throw platform::RegistryError("Не удалось открыть раздел автозапуска в реестре");
    // Switching on overwrites whatever the value holds. Switching off deletes it only if its
    // command is exactly this one, so a value that starts another executable on the same settings
    // file stays.
    if (on)
        key->SetString(RunValueName(settingsFile), RunCommand(executable, settingsFile));
    else if (RunEntryEnabled(hive, executable, settingsFile))
        key->DeleteValue(RunValueName(settingsFile));
}

} // namespace tarmaq::shell
