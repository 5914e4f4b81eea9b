#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarmaq::shell {

// The player's accounts: one settings file each, all in one folder. "settings.ini" and every
// other "*.ini" there with one of the program's keys in its section is an account
// ("settings.ini" first, the others by name); its journal, log and page copies are named
// after it (SettingsFiles). The account's name is its file's without ".ini"
// ("pilot.ini" is "pilot").
std::vector<std::filesystem::path> AccountFilesIn(const std::filesystem::path& folder);
std::u16string AccountName(const std::filesystem::path& settingsFile);

// A new account's settings file in the folder, "NAME.ini", or why there can be none, in the
// player's words. The name is what the player typed: it becomes a file name on every
// system the program runs on, so it is letters, digits, spaces, "-" and "_" only, not one
// of the names Windows keeps for its devices, and no account of that name may be there.
// The other accounts of the window started with this settings file: the settings files
// its list names (SettingsFiles::AccountList), in its order, each a file of the same folder
// that is there; a name that is no such file, or the settings file itself again, is passed
// over. No list: none.
std::vector<std::filesystem::path> ListedAccounts(const std::filesystem::path& settingsFile);
// Writes that list whole: the names of these files (of the same folder). Throws
// std::runtime_error saying why it cannot be written.
void ListAccounts(const std::filesystem::path& settingsFile,
                  const std::vector<std::filesystem::path>& accounts);

struct NewAccount {
    std::filesystem::path file; // empty when refused
    std::string refused;        // UTF-8
};
NewAccount NewAccountFile(const std::filesystem::path& folder, std::u16string_view name);

} // namespace tarmaq::shell
