#pragma once

#include "BotSettings.h"
#include "NotifySettings.h"
#include "Protect.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarmaq::shell {

// The values of "settings.ini", as the window's controls hold them. Texts are UTF-8. A
// new one is made with every key's default (SettingKeys).
struct SettingsValues {
    SettingsValues();

    std::int32_t type; // selected item of AuthGroup, -1 when none
    std::string login;
    std::string pass;
    bool getMoney;
    std::string services;
    bool getTransit;
    std::string transits;
    std::string mainPause;
    // The working hours, "HH:MM" local time; off unless the player turns them on.
    bool workHours;
    std::string workFrom;
    std::string workTo;
    // Where the notices go ([Notify]); the two tokens are stored protected, as the password.
    bool telegram;
    std::string telegramChat;
    std::string telegramToken;
    std::string ntfyUrl;
    std::string ntfyToken;
    std::string webhookUrl;
    bool notifyStopped;
    std::string summary; // "HH:MM", empty: none

    bool operator==(const SettingsValues&) const = default;
};

// How a key of the settings file is read and written.
enum class SettingKind {
    Item,     // the way in's radio item, a whole number (-1 none, 0 the game's site, 1 the portal)
    Text,     // a line as typed
    Password, // a line as typed, stored protected (Protect.h): the password and the notices'
              // tokens, set only from standard input
    Flag,     // 0 or 1, anything else read as the file's reader takes it
    Count,    // a whole number from LeastCount to MostCount as typed (see CountValue); a
              // number outside is said on load and takes the default, a text that is no
              // number stays as typed for the Start to name
    Switch,   // 0 or 1; anything else is said on load and takes the default
    Clock,    // "HH:MM"; anything else is said on load and takes the default
};

// One key of the settings file: where it is, its default as the file writes it, how it
// is read and written, and where its value is held. Every reading, writing and check of
// the settings goes by the table of these (SettingKeys), in its order, which is the
// order of the keys in a file the program writes.
struct SettingKey {
    const char* section;
    const char* key;
    SettingKind kind;
    const char* defaultValue;
    // The value in SettingsValues: one of the three, by the kind.
    std::int32_t SettingsValues::*item = nullptr;
    std::string SettingsValues::*text = nullptr;
    bool SettingsValues::*flag = nullptr;
    // Written, never read: the control always starts as laid out.
    bool writtenOnly = false;
    // One of the working hours' keys: written once they were ever used (changed from their
    // defaults, or in the file already), so that a file of a player who never used them
    // stays as it was.
    bool hours = false;
    // Where the Start checks it: the field's caption and its tab. None: not checked.
    const char* field = nullptr;
    const char* tab = nullptr;
    // One of the notices' keys ([Notify]): written once they were ever used, as the
    // working hours are.
    bool notify = false;
    // A clock that may also be empty (none).
    bool emptyIsNone = false;
    // A notice channel's address: empty (off), or one it can be sent to.
    bool channelUrl = false;
};

std::span<const SettingKey> SettingKeys();
const SettingKey* FindSettingKey(std::string_view key);
// A key's value as the file and --set's answer write it.
std::string StoredText(const SettingKey& key, const SettingsValues& values);
// One key's value from one set of values into another.
void CopySetting(const SettingKey& key, const SettingsValues& from, SettingsValues& to);
// The key that is kept protected, as the password is, of that name: "Pass" and the
// notices' tokens; none for any other name.
const SettingKey* FindSecretKey(std::string_view key);

// The two thresholds and the pause (in minutes) are whole numbers from 0 to 99: a
// negative threshold means nothing to the game, and a longer pause would be a main timer
// that, for a big enough number, never ticks.
inline constexpr std::int32_t LeastCount = 0;
inline constexpr std::int32_t MostCount = 99;

// A value the Start cannot use: a line break in a line (a settings line cannot hold
// one), or a threshold or pause that is no whole number from LeastCount to MostCount.
// The message names the field and its tab.
struct UnusableSetting {
    const SettingKey* key;
    std::string message;
};
std::optional<UnusableSetting> FirstUnusableSetting(const SettingsValues& values);

// A threshold or the pause as the Start reads it (bot::StrToInt: spaces before, a sign,
// "0x" hexadecimal); none unless it is a whole number from LeastCount to MostCount.
std::optional<std::int32_t> CountValue(std::u16string_view text);

// Reads the file (a missing file, section or key gives the defaults above). "GetMoney"
// is not read. A threshold or the pause that is a number outside LeastCount..MostCount
// (also one too big for 32 bits) gives its default, and `problem` says so; one that is no
// number at all loads as stored, for the Start to refuse. A working-hours value that is
// not 0 or 1, or no HH:MM time, gives its default, and `problem` says so. A file that is there but
// cannot be read as settings throws platform::IniError naming it (never taken for an empty one).
// The password and the tokens come back in clear. When one of their keys cannot be read its value
// comes back empty and `problem` (when given) says why; the stored value is left for a later start
// that can read it.
SettingsValues LoadSettings(const std::filesystem::path& file,
                            platform::PasswordProtector& protector, std::string* problem = nullptr);

// One thing a load said of the file, in its words: a value it did not take (taken: the
// one it took instead), or a password that does not open here.
struct SettingsNote {
    std::string words;
    std::optional<std::string> taken;
};

// How a load of the file went: read, read with notes on what it did not take, or not read
// at all (the values are the defaults then, and nothing may be written over the file).
struct SettingsLoad {
    enum class Outcome { Loaded, LoadedWithNotes, Unreadable };
    Outcome outcome = Outcome::Loaded;
    SettingsValues values;
    std::vector<SettingsNote> notes;
    // The notes in one text as LoadSettings's `problem` has them, or the error naming the
    // file not read; empty when loaded.
    std::string said;
    std::string why; // Unreadable: the reason alone, as the error ends with it
};
// LoadSettings, with its outcome as a value: a file that cannot be read is no exception.
SettingsLoad LoadSettingsFile(const std::filesystem::path& file,
                              platform::PasswordProtector& protector);

// Writes the eight keys in their fixed order, then the working hours and then the notices'
// keys, each group where it is used or the file has it already (a file without them stays
// as it was); the password and the tokens are stored protected. The file is read, changed and
// written whole, once, under the save's lock (platform::EditIniFile), so a save never loses what
// another one wrote meanwhile and is never seen half done. Throws platform::IniError when the file
// cannot be read or written, or a text value holds a line break; the file is then as it was.
void SaveSettings(const std::filesystem::path& file, const SettingsValues& values,
                  platform::PasswordProtector& protector);
// The same save for values that were loaded from the file a moment ago (a Start without a
// window): a key that another program changed since the load (a --set in between) keeps
// its new value, which the copy then takes as that program asks it to.
void SaveSettingsOver(const std::filesystem::path& file, const SettingsValues& values,
                      const SettingsValues& asLoaded, platform::PasswordProtector& protector);

// The text the load says of a password stored protected that does not open here.
inline constexpr const char* UnreadablePassword =
    "Сохраненный пароль в файле не открывается: он записан другим пользователем или на другом "
    "компьютере, "
    "либо поврежден. Введите пароль заново.";

// Whether the file holds a password stored protected that this user cannot open here
// (another user's or machine's key, damaged text, a key file that cannot be read). Throws
// platform::IniError when the file cannot be read.
bool StoredPasswordUnreadable(const std::filesystem::path& file,
                              platform::PasswordProtector& protector);

// A change refused before anything was written: the text says why, in Russian.
class SettingsRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What --set and --set-password change: keys with their values as typed, in order, and a
// new password.
struct SettingsChange {
    std::vector<std::pair<std::string, std::string>> keys;
    std::optional<std::string> password;
};
// What --set-secret changes: secrets (the notices' tokens) by their keys.
using SecretsChange = std::vector<std::pair<std::string, std::string>>;
struct SettingsChanged {
    std::vector<std::string> written; // "KEY=VALUE" as stored, in the order given
    std::string problem;              // what the load said of the file as it was, if anything
};

// One save of a change to the file as it is now: under the save's lock the file is read,
// every value is checked (SetSettingFromText, PasswordRefused, SecretRefused) and the values
// are written as SaveSettings writes them, all or none. Throws SettingsRefused for a value
// not taken and for a stored password or token that cannot be opened here when no new one
// is given (writing would lose it), platform::IniError when the file cannot be read or written;
// nothing is written then.
SettingsChanged ChangeSettings(const std::filesystem::path& file,
                               platform::PasswordProtector& protector, const SettingsChange& change,
                               const SecretsChange& secrets = {});

// The journal window's size as it was last closed, from [Journal] Width and Height; none
// when it was never stored or is no usable size. A file that cannot be read gives none.
std::optional<std::pair<int, int>> LoadJournalWindowSize(const std::filesystem::path& file);
// Stores the size; throws platform::IniError as SaveSettings does.
void SaveJournalWindowSize(const std::filesystem::path& file, int width, int height);

// The radio item that a stored "Type" selects: below -1 none (-1), from 2 on the last (1).
int AuthItemFromType(std::int32_t type);

// Where "settings.ini" lives: beside the executable; in the per-user configuration
// directory instead when the executable's directory holds no settings.ini and either
// cannot be written or is an installed copy's bin/ (with share/applications beside it).
std::filesystem::path ChooseSettingsPath(const std::filesystem::path& executableDir,
                                         const std::filesystem::path& userConfigDir);

// The settings the bot works by, as the file's values give them (a bot without a window
// reads these; the window reads its controls the same way): the way in is the stored
// item's, the thresholds stay as typed, a pause that is no count from LeastCount to
// MostCount reads as 0 (the Start refuses it before the bot uses it), and a working-hours
// time that is no HH:MM time reads as its default.
bot::BotSettings BotSettingsOf(const SettingsValues& values);

} // namespace tarmaq::shell

namespace tarmaq::shell {

// One key of the settings file from a text, as `--set KEY=VALUE` gives it: the value is
// put into `values` when it is one the load and the Start's check take (a threshold or the
// pause a whole number from LeastCount to MostCount, stored in decimal; 0 or 1 for a
// switch; HH:MM for the working hours; -1, 0 or 1 for the way in; a line without breaks for
// a text). Otherwise `values` stays as it was and the answer says why, in Russian: a value
// out of its range, an unknown key (listing those that can be set), the password (stored
// only from standard input) and "GetMoney" (never read, so it could change nothing).
std::optional<std::string> SetSettingFromText(SettingsValues& values, std::string_view key,
                                              std::string_view text);

// Why a settings file named on the command line cannot be one: its folder is not there
// (or is no folder), or the path names a folder. Said before any file is made beside it.
std::optional<std::string> SettingsPathRefused(const std::filesystem::path& file);

// A password is one line of at most this many bytes.
inline constexpr std::size_t MostPasswordBytes = 1024;

// Why a password (one line, its line end taken off) cannot be stored: empty, longer than
// MostPasswordBytes, a line break (a second line), a NUL byte, bytes that are no UTF-8, a
// control character. None when it can.
std::optional<std::string> PasswordRefused(std::string_view password);
// Why --set-secret cannot set the key of that name: the password (--set-password sets it)
// or a key that is no token. None for a token's key.
std::optional<std::string> SecretKeyRefused(std::string_view key);
// The same as PasswordRefused for a secret of another key (a notice's token), said of it.
std::optional<std::string> SecretRefused(const SettingKey& key, std::string_view secret);

// Where the notices go, as the values have them.
notify::NotifySettings NotifySettingsOf(const SettingsValues& values);

} // namespace tarmaq::shell
