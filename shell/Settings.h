#pragma once

#include "Protect.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarmaq::shell {

// The values of "settings.ini", as the window's controls hold them. Texts are UTF-8.
struct SettingsValues {
    std::int32_t type = 0; // selected item of AuthGroup, -1 when none
    std::string login;
    std::string pass;
    bool getMoney = true;
    std::string services = "5";
    bool getTransit = true;
    std::string transits = "5";
    std::string mainPause = "7";
    // The working hours, "HH:MM" local time; off unless the player turns them on.
    bool workHours = false;
    std::string workFrom = "08:00";
    std::string workTo = "23:00";

    bool operator==(const SettingsValues&) const = default;
};

// The two thresholds and the pause (in minutes) are whole numbers from 0 to 99: a
// negative threshold means nothing to the game, and a longer pause would be a main timer
// that, for a big enough number, never ticks.
inline constexpr std::int32_t LeastCount = 0;
inline constexpr std::int32_t MostCount = 99;

// A threshold or the pause as the Start reads it (bot::StrToInt: spaces before, a sign,
// "0x" hexadecimal); none unless it is a whole number from LeastCount to MostCount.
std::optional<std::int32_t> CountValue(std::u16string_view text);

// Reads the file (a missing file, section or key gives the defaults above). "GetMoney"
// is not read. A threshold or the pause that is a number outside LeastCount..MostCount
// (also one too big for 32 bits) gives its default, and `problem` says so; one that is no
// number at all loads as stored, for the Start to refuse. A working-hours value that is
// not 0 or 1, or no HH:MM time, gives its default, and `problem` says so. A file that is there but
// cannot be read as settings throws platform::IniError naming it (never taken for an empty one).
// The password comes back in clear. When the password's key cannot be read the password comes back
// empty and `problem` (when given) says why; the stored value is left for a later start that can
// read it.
SettingsValues LoadSettings(const std::filesystem::path& file,
                            platform::PasswordProtector& protector, std::string* problem = nullptr);

// Writes the eight keys in their fixed order, each at once, then the working hours where
// they are used or the file has them already (a file without them stays as it was); the
// password is stored protected. Throws platform::IniError at the first key that cannot be written; the keys
// before it stay written. A file that cannot be read, or a text value holding a line
// break, throws before anything is written.
void SaveSettings(const std::filesystem::path& file, const SettingsValues& values,
                  platform::PasswordProtector& protector);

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

} // namespace tarmaq::shell
