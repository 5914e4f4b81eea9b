#include "Settings.h"

#include "FileSystem.h"
#include "IniFile.h"
#include "NumberText.h"
#include "Utf8.h"
#include "WorkHours.h"

#include <algorithm>

namespace tarmaq::shell {

std::optional<std::int32_t> CountValue(std::u16string_view text) {
    try {
        const auto value = bot::StrToInt(text);
        if (value >= LeastCount && value <= MostCount)
            return value;
    } catch (const bot::ConversionError&) {
    }
    return std::nullopt;
}

SettingsValues LoadSettings(const std::filesystem::path& file,
                            platform::PasswordProtector& protector, std::string* problem) {
    const platform::IniFile ini(file);
    SettingsValues values;
    values.type = ini.ReadInteger("Auth", "Type", 0);
    values.login = ini.ReadString("Auth", "Login", "");
    try {
        values.pass = platform::UnprotectPassword(protector, ini.ReadString("Auth", "Pass", ""));
    } catch (const std::exception& e) {
        if (problem)
            *problem = e.what();
    }
    values.getTransit = ini.ReadBool("Options", "GetTransit", true);

    const auto sayLine = [&](const std::string& line) {
        if (!problem)
            return;
        if (!problem->empty())
            *problem += ' ';
        *problem += line;
    };
    const auto said = [&](const std::string& key, const std::string& value,
                          const std::string& kept) {
        sayLine("В файле настроек у " + key + " значение \"" + value + "\", взято " + kept + ".");
    };
    // A number the Start would refuse takes its default here, so that the window never
    // shows one; a text that is no number stays as typed (the Start's box names it).
    for (const auto& [key, value] :
         {std::pair{"Services", &values.services}, std::pair{"Transits", &values.transits},
          std::pair{"MainPause", &values.mainPause}}) {
        const auto stored = ini.ReadString("Options", key);
        if (!stored)
            continue;
        const auto text = text::Utf8ToUtf16(*stored);
        if (bot::HasIntegerForm(text) && !CountValue(text))
            sayLine("В файле настроек у " + std::string(key) + " значение " + *stored + ", взято " +
                    *value + ".");
        else
            *value = *stored;
    }
    if (const auto on = ini.ReadString("Options", "WorkHours")) {
        if (*on == "0" || *on == "1")
            values.workHours = *on == "1";
        else
            said("WorkHours", *on, "0");
    }
    for (const auto& [key, value] : {std::pair{"WorkFrom", &values.workFrom}, std::pair{"WorkTo", &values.workTo}}) {
        const auto stored = ini.ReadString("Options", key);
        if (!stored)
            continue;
        if (bot::ParseClockTime(text::Utf8ToUtf16(*stored)))
            *value = *stored;
        else
            said(key, *stored, *value);
    }
    return values;
}

void SaveSettings(const std::filesystem::path& file, const SettingsValues& values,
                  platform::PasswordProtector& protector) {
    platform::IniFile ini(file);
    for (const auto* text : {&values.login, &values.pass, &values.services, &values.transits,
                             &values.mainPause, &values.workFrom, &values.workTo})
        if (text->find_first_of("\r\n") != std::string::npos)
            throw platform::IniError("Не удалось записать файл настроек \"" +
                                     platform::PathToUtf8(file) +
                                     "\": значение содержит перевод строки");
    ini.WriteInteger("Auth", "Type", values.type);
    ini.WriteString("Auth", "Login", values.login);
    ini.WriteString("Auth", "Pass", platform::ProtectPassword(protector, values.pass));
    ini.WriteBool("Options", "GetMoney", values.getMoney);
    ini.WriteString("Options", "Services", values.services);
    ini.WriteBool("Options", "GetTransit", values.getTransit);
    ini.WriteString("Options", "Transits", values.transits);
    ini.WriteString("Options", "MainPause", values.mainPause);
    const SettingsValues defaults;
    const bool hoursUsed = values.workHours != defaults.workHours || values.workFrom != defaults.workFrom ||
                           values.workTo != defaults.workTo || ini.ReadString("Options", "WorkHours") ||
                           ini.ReadString("Options", "WorkFrom") || ini.ReadString("Options", "WorkTo");
    if (!hoursUsed)
        return;
    ini.WriteBool("Options", "WorkHours", values.workHours);
    ini.WriteString("Options", "WorkFrom", values.workFrom);
    ini.WriteString("Options", "WorkTo", values.workTo);
}

std::optional<std::pair<int, int>> LoadJournalWindowSize(const std::filesystem::path& file) {
    try {
        const platform::IniFile ini(file);
        const int width = ini.ReadInteger("Journal", "Width", 0);
        const int height = ini.ReadInteger("Journal", "Height", 0);
        if (width < 200 || height < 150 || width > 20000 || height > 20000)
            return std::nullopt;
        return std::pair{width, height};
    } catch (const platform::IniError&) {
        return std::nullopt;
    }
}

void SaveJournalWindowSize(const std::filesystem::path& file, int width, int height) {
    platform::IniFile ini(file);
    if (ini.ReadInteger("Journal", "Width", 0) == width && ini.ReadInteger("Journal", "Height", 0) == height)
        return; // the file is written only for a change
    ini.WriteInteger("Journal", "Width", width);
    ini.WriteInteger("Journal", "Height", height);
}

int AuthItemFromType(std::int32_t type) { return std::clamp<std::int32_t>(type, -1, 1); }

std::filesystem::path ChooseSettingsPath(const std::filesystem::path& executableDir,
                                         const std::filesystem::path& userConfigDir) {
    const auto besideExecutable = executableDir / "settings.ini";
    std::error_code ec;
    // An installed copy (bin/ beside share/applications/tarmaq-bot.desktop) keeps its
    // settings per user even where its directory can be written (a root's /usr/local).
    const bool installed =
        executableDir.filename() == "bin" &&
        std::filesystem::exists(executableDir.parent_path() / "share" / "applications" /
                                    "tarmaq-bot.desktop",
                                ec);
    if (std::filesystem::exists(besideExecutable, ec) || userConfigDir.empty() ||
        (!installed && platform::IsDirectoryWritable(executableDir)))
        return besideExecutable;
    const auto dir = userConfigDir / "tarmaq-bot";
    try {
        platform::CreatePrivateDirectory(dir);
    } catch (const std::exception&) {
        // The save will report the file it cannot write.
    }
    return dir / "settings.ini";
}

} // namespace tarmaq::shell
