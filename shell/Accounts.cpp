#include "Accounts.h"

#include "FileSystem.h"
#include "IniFile.h"
#include "Settings.h"
#include "SettingsFiles.h"
#include "Utf8.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace tarmaq::shell {

namespace {

// ASCII letters folded, as Windows compares names; the others compared as they are.
std::u16string Folded(std::u16string_view text) {
    std::u16string folded(text);
    for (auto& c : folded)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return folded;
}

std::u16string NameOf(const fs::path& path) {
    return text::Utf8ToUtf16(platform::PathToUtf8(path));
}

// "settings.ini", and every other "*.ini" that is a settings file of the program's: an .ini
// of some other program beside them is no account, and nothing is written beside it.
bool IsSettingsFile(const fs::directory_entry& entry) {
    std::error_code error;
    if (!entry.is_regular_file(error))
        return false;
    const auto name = Folded(NameOf(entry.path().filename()));
    if (name.size() <= 4 || !name.ends_with(u".ini"))
        return false;
    if (name == u"settings.ini")
        return true;
    try {
        // One of the program's own keys in its section, read as the settings are read (a
        // byte order mark, CRLF, letters of either case).
        const auto text = platform::ReadRegularFile(entry.path(), platform::IniFile::MaxBytes);
        const auto keys = SettingKeys();
        return text && std::any_of(keys.begin(), keys.end(), [&](const SettingKey& key) {
                   return platform::ReadIniText(*text, key.section, key.key).has_value();
               });
    } catch (const std::exception&) {
        return false; // unreadable or too large: not one the program wrote
    }
}

// The letters of the alphabets a player's name is likely in (Latin, Cyrillic, Greek and
// the rest of the basic plane's letters), digits, spaces, "-" and "_": what every file
// system takes in a name.
bool AllowedInName(char16_t c) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return true;
    if (c == u' ' || c == u'-' || c == u'_')
        return true;
    // Beyond ASCII: no control, format or surrogate characters, no punctuation of Latin-1.
    return c >= 0x00C0 && c != 0x00D7 && c != 0x00F7 && !(c >= 0x2000 && c <= 0x206F) &&
           !(c >= 0xD800 && c <= 0xDFFF) && c != 0xFEFF && c < 0xFFF0;
}

bool WindowsDeviceName(const std::u16string& folded) {
    static const std::array<std::u16string_view, 4> names{u"con", u"prn", u"aux", u"nul"};
    if (std::find(names.begin(), names.end(), folded) != names.end())
        return true;
    return folded.size() == 4 && (folded.starts_with(u"com") || folded.starts_with(u"lpt")) &&
           folded[3] >= u'0' && folded[3] <= u'9';
}

} // namespace

std::vector<fs::path> AccountFilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (IsSettingsFile(*it))
            files.push_back(it->path());
    const auto usual = std::u16string(u"settings.ini");
    std::sort(files.begin(), files.end(), [&](const fs::path& a, const fs::path& b) {
        const auto nameA = Folded(NameOf(a.filename())), nameB = Folded(NameOf(b.filename()));
        if ((nameA == usual) != (nameB == usual))
            return nameA == usual;
        if (nameA != nameB)
            return nameA < nameB;
        return a.filename() < b.filename();
    });
    return files;
}

std::u16string AccountName(const fs::path& settingsFile) {
    return NameOf(settingsFile.stem());
}

std::vector<fs::path> ListedAccounts(const fs::path& settingsFile) {
    const SettingsFiles files(settingsFile);
    std::optional<std::string> text;
    try {
        text = platform::ReadRegularFile(files.AccountList(), 1 << 20);
    } catch (const std::exception&) {
        return {}; // a list that cannot be read names no account
    }
    std::vector<fs::path> listed;
    if (!text)
        return listed;
    std::vector<fs::path> seen{files.Canonical()};
    std::size_t from = 0;
    while (from < text->size()) {
        auto end = text->find('\n', from);
        if (end == std::string::npos)
            end = text->size();
        std::string name = text->substr(from, end - from);
        from = end + 1;
        if (!name.empty() && name.back() == '\r')
            name.pop_back();
        // A name of this folder only: no folder, no way out of it.
        if (name.empty() || !text::IsValidUtf8(name) ||
            name.find_first_of("/\\:") != std::string::npos || name == "." || name == "..")
            continue;
        const auto file =
            settingsFile.parent_path() / fs::path(reinterpret_cast<const char8_t*>(name.c_str()));
        std::error_code error;
        if (!fs::is_regular_file(file, error))
            continue;
        const auto canonical = SettingsFiles(file).Canonical();
        if (std::find(seen.begin(), seen.end(), canonical) != seen.end())
            continue;
        seen.push_back(canonical);
        listed.push_back(file);
    }
    return listed;
}

void ListAccounts(const fs::path& settingsFile, const std::vector<fs::path>& accounts) {
    std::string text;
    for (const auto& file : accounts)
        text += platform::PathToUtf8(file.filename()) + '\n';
    platform::ReplaceFileContent(SettingsFiles(settingsFile).AccountList(), text);
}

NewAccount NewAccountFile(const fs::path& folder, std::u16string_view name) {
    const auto refuse = [](std::string why) { return NewAccount{{}, std::move(why)}; };
    if (name.empty())
        return refuse("Введите имя аккаунта.");
    if (name.size() > 40)
        return refuse("Имя аккаунта длиннее 40 знаков.");
    if (name.front() == u' ' || name.back() == u' ')
        return refuse("Имя аккаунта не может начинаться или кончаться пробелом.");
    if (!std::all_of(name.begin(), name.end(), AllowedInName))
        return refuse("В имени аккаунта могут быть только буквы, цифры, пробел, \"-\" и \"_\".");
    const auto folded = Folded(name);
    if (WindowsDeviceName(folded))
        return refuse("Имя \"" + text::Utf16ToUtf8(name) + "\" занято системой, выберите другое.");
    for (const auto& file : AccountFilesIn(folder))
        if (Folded(AccountName(file)) == folded)
            return refuse("Аккаунт \"" + text::Utf16ToUtf8(name) + "\" уже есть.");
    const auto file =
        folder /
        fs::path(reinterpret_cast<const char8_t*>((text::Utf16ToUtf8(name) + ".ini").c_str()));
    std::error_code error;
    if (fs::exists(fs::symlink_status(file, error)))
        return refuse("Файл " + platform::PathToUtf8(file) + " уже есть.");
    return {file, {}};
}

} // namespace tarmaq::shell
