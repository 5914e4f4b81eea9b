/*
 * Moves the settings between settings.ini, the command line and the structures that the bot and
 * the notifications take, and says in words why a value is refused. One table, Keys, drives most
 * of it: defaults, reading, writing, merging and checking walk its rows and reach the fields
 * through the member pointers there. Loading goes through ReadValues, which falls back to defaults
 * and collects remarks; saving goes through EditIniFile and SetValues, which passes the secrets
 * through ProtectPassword. In between, SettingsValues holds the secrets in clear and the numbers
 * and times as text, until BotSettingsOf or NotifySettingsOf hands them on.
 */
#include "Settings.h"

#include "ChannelRequests.h"
#include "FileSystem.h"
#include "IniFile.h"
#include "NumberText.h"
#include "SystemError.h"
#include "Utf8.h"
#include "WorkHours.h"

#include <algorithm>
#include <cstdio>

namespace tarmaq::shell {

// Gives nothing both for a text that is no integer and for an integer outside
// LeastCount..MostCount. A caller that must tell the two apart, as ReadValues does, asks
// HasIntegerForm as well.
std::optional<std::int32_t> CountValue(std::u16string_view text) {
    try {
        const auto value = bot::StrToInt(text);
        if (value >= LeastCount && value <= MostCount)
            return value;
    } catch (const bot::ConversionError&) {
    }
    return std::nullopt;
}

namespace {

using Kind = SettingKind;
using V = SettingsValues;

constexpr const char* Auth = "Auth";
constexpr const char* Options = "Options";
constexpr const char* Notify = "Notify";

// Each row sets exactly one of the item, text and flag pointers, and the code relies on it:
// CopySetting, StoredText and the constructor try item, then text, and take flag without a test.
// The kind has to agree with the pointer, since the switches below pick the pointer by kind. Row
// order is the order in which SetValues sets the keys and in which FirstUnusableSetting looks for
// a bad one. A row with a field label must have a text pointer, because that check reads it.
constexpr SettingKey Keys[] = {
    {Auth, "Type", Kind::Item, "0", &V::type},
    {Auth, "Login", Kind::Text, "", nullptr, &V::login, nullptr, false, false, "Логин",
     "Авторизация"},
    {Auth, "Pass", Kind::Password, "", nullptr, &V::pass, nullptr, false, false, "Пароль",
     "Авторизация"},
    {Options, "GetMoney", Kind::Flag, "1", nullptr, nullptr, &V::getMoney, /* writtenOnly */ true},
    {Options, "Services", Kind::Count, "5", nullptr, &V::services, nullptr, false, false,
     "Минимум доступных фирм для сбора", "Настройки"},
    {Options, "GetTransit", Kind::Flag, "1", nullptr, nullptr, &V::getTransit},
    {Options, "Transits", Kind::Count, "5", nullptr, &V::transits, nullptr, false, false,
     "Минимум трантитов для приема", "Настройки"},
    {Options, "MainPause", Kind::Count, "7", nullptr, &V::mainPause, nullptr, false, false,
     "Пауза после выполнения всех действий (мин.)", "Настройки"},
    {Options, "WorkHours", Kind::Switch, "0", nullptr, nullptr, &V::workHours, false,
     /* hours */ true},
    {Options, "WorkFrom", Kind::Clock, "08:00", nullptr, &V::workFrom, nullptr, false,
     /* hours */ true},
    {Options, "WorkTo", Kind::Clock, "23:00", nullptr, &V::workTo, nullptr, false,
     /* hours */ true},
    {.section = Notify,
     .key = "Telegram",
     .kind = Kind::Switch,
     .defaultValue = "0",
     .flag = &V::telegram,
     .notify = true},
    {.section = Notify,
     .key = "TelegramChat",
     .kind = Kind::Text,
     .defaultValue = "",
     .text = &V::telegramChat,
     .notify = true},
    {.section = Notify,
     .key = "TelegramToken",
     .kind = Kind::Password,
     .defaultValue = "",
     .text = &V::telegramToken,
     .notify = true},
    {.section = Notify,
     .key = "NtfyUrl",
     .kind = Kind::Text,
     .defaultValue = "",
     .text = &V::ntfyUrl,
     .notify = true,
     .channelUrl = true},
    {.section = Notify,
     .key = "NtfyToken",
     .kind = Kind::Password,
     .defaultValue = "",
     .text = &V::ntfyToken,
     .notify = true},
    {.section = Notify,
     .key = "WebhookUrl",
     .kind = Kind::Text,
     .defaultValue = "",
     .text = &V::webhookUrl,
     .notify = true,
     .channelUrl = true},
    {.section = Notify,
     .key = "Stopped",
     .kind = Kind::Switch,
     .defaultValue = "0",
     .flag = &V::notifyStopped,
     .notify = true},
    {.section = Notify,
     .key = "Summary",
     .kind = Kind::Clock,
     .defaultValue = "",
     .text = &V::summary,
     .notify = true,
     .emptyIsNone = true},
};

constexpr std::string_view PasswordKey = "Pass";

// The password and the tokens share Kind::Password, so only the key's name tells them apart. The
// difference decides the wording of messages and the option that sets the value: --set-password or
// --set-secret.
bool IsPassword(const SettingKey& key) {
    return key.key == PasswordKey;
}

// What a secret is called in what is said of it.
std::string SecretName(const SettingKey& key) {
    return IsPassword(key) ? "Пароль" : "Токен " + std::string(key.key);
}

// The secrets in clear go from memory whatever way a save ends.
struct ForgetSecrets {
    // This is a reference, so the guard must be declared after the values it wipes: locals are
    // destroyed in reverse order, and the wipe then runs while the strings still exist. Assigning
    // new values to the same object later is fine, as the guard wipes what is there at the end.
    SettingsValues& values;
    ~ForgetSecrets() {
        for (const auto& key : Keys)
            if (key.kind == Kind::Password) {
                auto& secret = values.*key.text;
                std::fill(secret.begin(), secret.end(), '\0');
            }
    }
};

// The end of a refusal: the value as it was given, or that there was none.
std::string NotThe(const std::string& value, const char* nothing) {
    return value.empty() ? std::string(", а ") + nothing + " пустое." : ", а не '" + value + "'.";
}

// Kept as a line of text in the file (and so checked for line breaks before it is written).
bool StoredAsText(const SettingKey& key) {
    // Goes by the pointer and not by the kind, so passwords, counts and clock times are checked
    // for line breaks along with plain texts.
    return key.text != nullptr;
}

} // namespace

std::span<const SettingKey> SettingKeys() {
    return Keys;
}

// The name is matched exactly, case included. The result points into Keys itself, which matters to
// StartRefuses: it compares rows by address, so a copied row would not be recognised.
const SettingKey* FindSettingKey(std::string_view name) {
    for (const auto& key : Keys)
        if (name == key.key)
            return &key;
    return nullptr;
}

const SettingKey* FindSecretKey(std::string_view name) {
    const auto* key = FindSettingKey(name);
    return key && key->kind == Kind::Password ? key : nullptr;
}

void CopySetting(const SettingKey& key, const SettingsValues& from, SettingsValues& to) {
    if (key.item)
        to.*key.item = from.*key.item;
    else if (key.text)
        to.*key.text = from.*key.text;
    else
        to.*key.flag = from.*key.flag;
}

// The defaults live only in the table: a new SettingsValues has Services "5", WorkFrom "08:00" and
// GetTransit on. ReadValues starts from this state, and SetValues compares with it to see whether
// a group of keys was used.
SettingsValues::SettingsValues() {
    for (const auto& key : Keys) {
        if (key.item)
            this->*key.item = std::stoi(key.defaultValue);
        else if (key.text)
            this->*key.text = key.defaultValue;
        else
            this->*key.flag = std::string_view(key.defaultValue) == "1";
    }
}

namespace {

// A secret stored protected that this user cannot open here (another user's or machine's
// key, damaged text). The load gives it as empty; writing that back would lose it.
bool SecretUnreadable(const platform::IniFile& ini, platform::PasswordProtector& protector,
                      const SettingKey& key) {
    const auto stored = ini.ReadString(key.section, key.key);
    // A missing value, or one without the marker, has nothing sealed in it and so cannot be
    // unreadable.
    if (!stored || !stored->starts_with(platform::ProtectedMarker))
        return false;
    const auto sealed =
        platform::Base64Decode(std::string_view(*stored).substr(platform::ProtectedMarker.size()));
    try {
        // Three things count as unreadable: text that is not Base64, an Open that gives nothing,
        // and an Open that throws.
        return !sealed || !protector.Open(*sealed);
    } catch (const std::exception&) {
        return true;
    }
}

// Both outputs are optional. `problem` gathers all remarks into one string, parted by spaces;
// `notes` keeps them apart, each with the value taken instead where there is one. With both null,
// as in SaveSettingsOver, the same fallbacks happen silently.
SettingsValues ReadValues(const platform::IniFile& ini, platform::PasswordProtector& protector,
                          std::string* problem, std::vector<SettingsNote>* notes = nullptr) {
    SettingsValues values;
    const auto sayLine = [&](const std::string& line,
                             std::optional<std::string> taken = std::nullopt) {
        if (notes)
            notes->push_back({line, std::move(taken)});
        if (!problem)
            return;
        if (!problem->empty())
            *problem += ' ';
        *problem += line;
    };
    for (const auto& key : Keys) {
        // GetMoney is written but not read, so it keeps its default of 1 here whatever the file
        // says.
        if (key.writtenOnly)
            continue;
        switch (key.kind) {
        case Kind::Item:
            values.*key.item = ini.ReadInteger(key.section, key.key, std::stoi(key.defaultValue));
            break;
        case Kind::Text:
            values.*key.text = ini.ReadString(key.section, key.key, key.defaultValue);
            break;
        case Kind::Password:
            // A secret that cannot be unprotected is said, and the field stays empty.
            try {
                values.*key.text = platform::UnprotectPassword(
                    protector, ini.ReadString(key.section, key.key, ""));
                // An empty result alone does not show a failure, since a secret that was never set
                // is empty too. SecretUnreadable looks at the stored text again to tell the two
                // apart, and only a sealed one that does not open is remarked on.
                if ((values.*key.text).empty() && SecretUnreadable(ini, protector, key))
                    sayLine(IsPassword(key) ? std::string(UnreadablePassword)
                                            : "Сохраненный токен " + std::string(key.key) +
                                                  " в файле не открывается: он записан другим "
                                                  "пользователем или на другом компьютере, либо "
                                                  "поврежден. Задайте его заново.");
            } catch (const std::exception& e) {
                sayLine(e.what());
            }
            break;
        case Kind::Flag:
            values.*key.flag = ini.ReadBool(key.section, key.key, values.*key.flag);
            break;
        case Kind::Count: {
            // A number the Start would refuse takes its default here, so that the window
            // never shows one; a text that is no number stays as typed (the Start's box
            // names it).
            const auto stored = ini.ReadString(key.section, key.key);
            if (!stored)
                break;
            const auto text = text::Utf8ToUtf16(*stored);
            // The field still holds its default at this point, which is why the remark can quote
            // it as the value taken. An integer out of range for Services therefore leaves "5" and
            // adds a note, while "abc" is copied into the field with no note and is left for
            // FirstUnusableSetting to name.
            if (bot::HasIntegerForm(text) && !CountValue(text))
                sayLine("В файле настроек у " + std::string(key.key) + " значение " + *stored +
                            ", взято " + values.*key.text + ".",
                        values.*key.text);
            else
                values.*key.text = *stored;
            break;
        }
        case Kind::Switch:
        case Kind::Clock: {
            const auto stored = ini.ReadString(key.section, key.key);
            if (!stored)
                break;
            // A Switch takes exactly "0" or "1", unlike a Flag, which is left to ReadBool. An
            // empty Clock is usable only where emptyIsNone is set: an empty Summary is kept, but
            // an empty WorkFrom is noted and stays at 08:00.
            const bool usable =
                key.kind == Kind::Switch
                    ? *stored == "0" || *stored == "1"
                    : (key.emptyIsNone && stored->empty()) ||
                          bot::ParseClockTime(text::Utf8ToUtf16(*stored)).has_value();
            if (!usable)
                sayLine("В файле настроек у " + std::string(key.key) + " значение \"" + *stored +
                            "\", взято " + key.defaultValue + ".",
                        key.defaultValue);
            else if (key.kind == Kind::Switch)
                values.*key.flag = *stored == "1";
            else
                values.*key.text = *stored;
            break;
        }
        }
    }
    return values;
}

// The values into the file's text in memory, in the keys' order; nothing is set when a
// text value holds a line break.
void SetValues(platform::IniFile& ini, const SettingsValues& values,
               platform::PasswordProtector& protector) {
    for (const auto& key : Keys)
        if (StoredAsText(key) && (values.*key.text).find_first_of("\r\n") != std::string::npos)
            throw platform::IniError("Не удалось записать файл настроек \"" +
                                     platform::PathToUtf8(ini.Path()) +
                                     "\": значение содержит перевод строки");
    const SettingsValues defaults;
    // A group of keys is written once it was ever used: changed from its defaults, or in
    // the file already.
    bool hoursUsed = false, notifyUsed = false;
    // This needs a pass of its own, because the key that marks a group as used may come after
    // others of that group. With no hours keys in the file and all three at their defaults, none
    // is written; changing only WorkTo to 22:00 writes WorkHours, WorkFrom and WorkTo together.
    for (const auto& key : Keys) {
        const bool used = ini.ReadString(key.section, key.key) ||
                          StoredText(key, values) != StoredText(key, defaults);
        hoursUsed = hoursUsed || (key.hours && used);
        notifyUsed = notifyUsed || (key.notify && used);
    }
    // Keys outside the two groups are written on every save, even at their defaults, and that
    // includes GetMoney.
    for (const auto& key : Keys) {
        if ((key.hours && !hoursUsed) || (key.notify && !notifyUsed))
            continue;
        switch (key.kind) {
        case Kind::Item:
            ini.SetInteger(key.section, key.key, values.*key.item);
            break;
        case Kind::Password:
            ini.SetString(key.section, key.key,
                          platform::ProtectPassword(protector, values.*key.text));
            break;
        case Kind::Flag:
        case Kind::Switch:
            ini.SetBool(key.section, key.key, values.*key.flag);
            break;
        case Kind::Text:
        case Kind::Count:
        case Kind::Clock:
            ini.SetString(key.section, key.key, values.*key.text);
            break;
        }
    }
}

// The value of a key as it goes into the file, for the answer to --set.

} // namespace

// For a secret this is the clear text, as protection is applied only in SetValues. That lets
// SetValues and SaveSettingsOver compare secrets by content, but the result for a Password row
// must not be shown or logged.
std::string StoredText(const SettingKey& key, const SettingsValues& values) {
    if (key.item)
        return std::to_string(values.*key.item);
    if (key.text)
        return values.*key.text;
    return values.*key.flag ? "1" : "0";
}

// An IniError from opening the file goes on to the caller; LoadSettingsFile is the variant that
// turns it into an outcome.
SettingsValues LoadSettings(const std::filesystem::path& file,
                            platform::PasswordProtector& protector, std::string* problem) {
    const platform::IniFile ini(file);
    return ReadValues(ini, protector, problem);
}

SettingsLoad LoadSettingsFile(const std::filesystem::path& file,
                              platform::PasswordProtector& protector) {
    SettingsLoad load;
    try {
        const platform::IniFile ini(file);
        load.values = ReadValues(ini, protector, &load.said, &load.notes);
        // Each remark adds a note, so an empty list means that every value read was taken without
        // comment.
        load.outcome = load.notes.empty() ? SettingsLoad::Outcome::Loaded
                                          : SettingsLoad::Outcome::LoadedWithNotes;
    } catch (const platform::IniError& e) {
        // Starts afresh, so that nothing gathered before the failure is left beside the Unreadable
        // outcome. Only IniError is handled here; other exceptions pass through.
        load = SettingsLoad{};
        load.outcome = SettingsLoad::Outcome::Unreadable;
        load.said = e.what();
        load.why = e.Reason();
    }
    return load;
}

bool StoredPasswordUnreadable(const std::filesystem::path& file,
                              platform::PasswordProtector& protector) {
    // The lookup cannot give null, because "Pass" is a row of Keys.
    return SecretUnreadable(platform::IniFile(file), protector, *FindSettingKey(PasswordKey));
}

// The given values replace the file's keys even if these were changed since the load;
// SaveSettingsOver is the one that keeps such changes.
void SaveSettings(const std::filesystem::path& file, const SettingsValues& values,
                  platform::PasswordProtector& protector) {
    platform::EditIniFile(file, [&](platform::IniFile& ini) { SetValues(ini, values, protector); });
}

// A three-way merge by key, with `asLoaded` as the common base. If Services was 5 at the load and
// the window now has 6, a file still at 5 gets 6. If the file has meanwhile become 8, then 8
// stays: a change made in the file wins over the one in `values`.
void SaveSettingsOver(const std::filesystem::path& file, const SettingsValues& values,
                      const SettingsValues& asLoaded, platform::PasswordProtector& protector) {
    platform::EditIniFile(file, [&](platform::IniFile& ini) {
        SettingsValues merged = values, now;
        const ForgetSecrets forgetMerged{merged}, forgetNow{now};
        // Read only once both guards stand, so the secrets are wiped even when something throws
        // from here on.
        now = ReadValues(ini, protector, nullptr);
        for (const auto& key : Keys) {
            if (StoredText(key, now) == StoredText(key, asLoaded))
                continue; // as it was loaded: the save's own value goes in
            CopySetting(key, now, merged);
        }
        SetValues(ini, merged, protector);
    });
}

// Applies all the changes to one set of values read from the file, and hands it to SetValues only
// when every check has passed. Each refusal is thrown as SettingsRefused before the file's text in
// memory is touched, so one bad key among several stops them all. Remarks from the reading come
// back in `problem`.
SettingsChanged ChangeSettings(const std::filesystem::path& file,
                               platform::PasswordProtector& protector, const SettingsChange& change,
                               const SecretsChange& secrets) {
    SettingsChanged changed;
    platform::EditIniFile(file, [&](platform::IniFile& ini) {
        SettingsValues values;
        const ForgetSecrets forget{values};
        values = ReadValues(ini, protector, &changed.problem);
        for (const auto& [name, text] : change.keys) {
            if (const auto refused = SetSettingFromText(values, name, text))
                throw SettingsRefused(*refused);
            // The name is known and is not a secret by now, since SetSettingFromText refuses the
            // others. So the lookup gives a row, and no secret gets into `written`. The value is
            // reported as stored, not as typed.
            changed.written.push_back(name + "=" + StoredText(*FindSettingKey(name), values));
        }
        if (change.password) {
            if (const auto refused = PasswordRefused(*change.password))
                throw SettingsRefused(*refused);
            values.pass = *change.password;
        }
        for (const auto& [name, secret] : secrets) {
            if (const auto refused = SecretKeyRefused(name))
                throw SettingsRefused(*refused);
            // SecretKeyRefused has let through only names that are token rows, so this lookup
            // cannot give null.
            const SettingKey* key = FindSecretKey(name);
            if (const auto refused = SecretRefused(*key, secret))
                throw SettingsRefused(*refused);
            values.*key->text = secret;
        }
        // Must come after the new secrets are put in: an unreadable secret read as empty blocks
        // the save only if this same call did not replace it. A replacement is never empty,
        // because SecretRefused turns empty ones down. A secret that was simply not set is empty
        // as well, but SecretUnreadable is false for it and the save goes on.
        for (const auto& key : Keys) {
            if (key.kind != Kind::Password || !(values.*key.text).empty() ||
                !SecretUnreadable(ini, protector, key))
                continue;
            if (IsPassword(key))
                throw SettingsRefused(
                    "Сохраненный пароль не удается прочитать под этим пользователем, а запись "
                    "настроек его потеряла бы. Задайте пароль заново вместе с этими ключами: "
                    "--set-password.");
            throw SettingsRefused("Сохраненный токен " + std::string(key.key) +
                                  " не удается прочитать под этим пользователем, а запись "
                                  "настроек его потеряла бы. Задайте его заново: --set-secret " +
                                  key.key + ".");
        }
        SetValues(ini, values, protector);
    });
    return changed;
}

// Looks only at rows with a field label: Login, Pass, Services, Transits and MainPause. It stops
// at the first bad one in table order, so a second bad value shows only after the first is mended.
// Counts must be in range; the other two need only be free of line breaks, and may be empty.
std::optional<UnusableSetting> FirstUnusableSetting(const SettingsValues& values) {
    for (const auto& key : Keys) {
        if (!key.field)
            continue;
        const std::string& value = values.*key.text;
        if (key.kind == Kind::Count) {
            if (!CountValue(text::Utf8ToUtf16(value)))
                return UnusableSetting{
                    &key, "В поле \"" + std::string(key.field) + "\" на вкладке \"" + key.tab +
                              "\" должно быть целое число от " + std::to_string(LeastCount) +
                              " до " + std::to_string(MostCount) + NotThe(value, "поле")};
        } else if (value.find_first_of("\r\n") != std::string::npos) {
            return UnusableSetting{
                &key, "В поле \"" + std::string(key.field) + "\" на вкладке \"" + key.tab +
                          "\" есть перевод строки. Введите значение одной строкой."};
        }
    }
    return std::nullopt;
}

std::optional<std::pair<int, int>> LoadJournalWindowSize(const std::filesystem::path& file) {
    try {
        const platform::IniFile ini(file);
        const int width = ini.ReadInteger("Journal", "Width", 0);
        const int height = ini.ReadInteger("Journal", "Height", 0);
        // A missing key reads as 0 and falls under the lower limits, so "never saved" and
        // "nonsense" both give nothing. The limits themselves are accepted: 200 by 150 is taken,
        // 199 by 150 is not.
        if (width < 200 || height < 150 || width > 20000 || height > 20000)
            return std::nullopt;
        return std::pair{width, height};
    } catch (const platform::IniError&) {
        return std::nullopt;
    }
}

// The size is stored as given; LoadJournalWindowSize is what leaves out sizes beyond its limits.
void SaveJournalWindowSize(const std::filesystem::path& file, int width, int height) {
    // The file is written only for a change.
    platform::EditIniFile(file, [&](platform::IniFile& ini) {
        if (ini.ReadInteger("Journal", "Width", 0) == width &&
            ini.ReadInteger("Journal", "Height", 0) == height)
            return;
        ini.SetInteger("Journal", "Width", width);
        ini.SetInteger("Journal", "Height", height);
    });
}

// Values outside -1..1 go to the nearer end: 7 becomes 1 and -5 becomes -1.
int AuthItemFromType(std::int32_t type) {
    return std::clamp<std::int32_t>(type, -1, 1);
}

std::filesystem::path ChooseSettingsPath(const std::filesystem::path& executableDir,
                                         const std::filesystem::path& userConfigDir) {
    const auto besideExecutable = executableDir / "settings.ini";
    std::error_code ec;
    // An installed copy (bin/ beside share/applications/tarmaq-bot.desktop) keeps its
    // settings per user even where its directory can be written (a root's /usr/local).
    const bool installed =
        executableDir.filename() == "bin" &&
        std::filesystem::exists(
            executableDir.parent_path() / "share" / "applications" / "tarmaq-bot.desktop", ec);
    // A settings.ini already beside the executable wins even for an installed copy, so existing
    // settings are not left behind. Without a user folder there is no other place to offer.
    // Otherwise the executable's folder is used only by a copy that is not installed and can write
    // there.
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

// The texts are handed on as they stand, the tokens in clear. Summary is not parsed here, unlike
// the work hours in BotSettingsOf, and may be empty.
notify::NotifySettings NotifySettingsOf(const SettingsValues& values) {
    notify::NotifySettings settings;
    settings.telegram = values.telegram;
    settings.telegramChat = values.telegramChat;
    settings.telegramToken = values.telegramToken;
    settings.ntfyUrl = values.ntfyUrl;
    settings.ntfyToken = values.ntfyToken;
    settings.webhookUrl = values.webhookUrl;
    settings.stopped = values.notifyStopped;
    settings.summary = values.summary;
    return settings;
}

// The two thresholds go on as text, while the pause and the hours are turned into numbers here.
// Loading may have kept a text that is no number, so each conversion has a fallback: a MainPause
// of "abc" gives 0 minutes, and a time that does not parse gives the default of bot::WorkHours.
bot::BotSettings BotSettingsOf(const SettingsValues& values) {
    const auto clock = [](const std::string& text, int otherwise) {
        return bot::ParseClockTime(text::Utf8ToUtf16(text)).value_or(otherwise);
    };
    const bot::WorkHours defaultHours;
    bot::BotSettings settings;
    settings.way = bot::WayInOfItem(values.type);
    settings.login = text::Utf8ToUtf16(values.login);
    settings.password = text::Utf8ToUtf16(values.pass);
    settings.serviceThreshold = text::Utf8ToUtf16(values.services);
    settings.transitThreshold = text::Utf8ToUtf16(values.transits);
    settings.transitChecked = values.getTransit;
    settings.pauseMinutes = CountValue(text::Utf8ToUtf16(values.mainPause)).value_or(0);
    settings.hours = {values.workHours, clock(values.workFrom, defaultHours.from),
                      clock(values.workTo, defaultHours.to)};
    return settings;
}

} // namespace tarmaq::shell

namespace tarmaq::shell {

namespace {

// What the Start's check says of this value alone: the other values at their defaults,
// which it always takes.
std::optional<std::string> StartRefuses(const SettingKey& key, const std::string& value) {
    SettingsValues alone;
    alone.*key.text = value;
    // FirstUnusableSetting names one row only, so a bad value elsewhere could hide this one; that
    // is why the rest are at defaults. A row without a field label is not looked at there and is
    // never refused here.
    if (const auto unusable = FirstUnusableSetting(alone); unusable && unusable->key == &key)
        return unusable->message;
    return std::nullopt;
}

// Used to list the names that a message about an unknown key may offer, so that it suggests none
// that SetSettingFromText would then refuse.
bool Settable(const SettingKey& key) {
    return key.kind != SettingKind::Password && !key.writtenOnly;
}

} // namespace

// Returns nothing when the value was taken, otherwise the refusal to show. `values` is changed
// only right before a successful return, so a refused text leaves it as it was.
std::optional<std::string> SetSettingFromText(SettingsValues& values, std::string_view name,
                                              std::string_view text) {
    const SettingKey* key = FindSettingKey(name);
    if (!key) {
        std::string known;
        for (const auto& each : SettingKeys())
            if (Settable(each))
                known += (known.empty() ? "" : ", ") + std::string(each.key);
        return "Неизвестный ключ настроек: " + std::string(name) + ". Можно задать: " + known + ".";
    }
    const std::string value(text);
    // Two openings for two kinds of ending: `said` ends in a colon and is followed by a phrase,
    // `saidBefore` ends in a full stop and is followed by a whole sentence from another check.
    const std::string said = "Ключ " + std::string(key->key) + " не записан: ";
    const std::string saidBefore = "Ключ " + std::string(key->key) + " не записан. ";
    if (key->kind == SettingKind::Password && IsPassword(*key))
        return said +
               "пароль так не задается, чтобы он не остался в истории команд и списке "
               "процессов; используйте --set-password, он прочитает пароль со стандартного ввода.";
    if (key->kind == SettingKind::Password)
        return said +
               "токен так не задается, чтобы он не остался в истории команд и списке "
               "процессов; используйте --set-secret " +
               key->key + ", он прочитает токен со стандартного ввода.";
    if (key->writtenOnly)
        return said +
               "программа этот ключ не читает (прибыль собирается всегда), задавать его незачем.";
    switch (key->kind) {
    case SettingKind::Item:
        // Compared as text, so spellings such as "01" or " 1" are refused and stoi below meets
        // only these three values.
        if (value != "-1" && value != "0" && value != "1")
            return said + "нужно -1 (способ входа не выбран), 0 (сайт игры) или 1 (портал)" +
                   NotThe(value, "значение");
        values.*key->item = std::stoi(value);
        return std::nullopt;
    case SettingKind::Flag:
    case SettingKind::Switch:
        if (value != "0" && value != "1")
            return said + "нужно 0 (выключено) или 1 (включено)" + NotThe(value, "значение");
        values.*key->flag = value == "1";
        return std::nullopt;
    case SettingKind::Clock:
        if (key->emptyIsNone && value.empty()) {
            values.*key->text = value;
            return std::nullopt;
        }
        if (!bot::ParseClockTime(text::Utf8ToUtf16(value)))
            return said + "нужно время ЧЧ:ММ от 00:00 до 23:59" +
                   (key->emptyIsNone ? " (пустое значение - не нужно)" : "") +
                   NotThe(value, "значение");
        values.*key->text = value;
        return std::nullopt;
    case SettingKind::Count: {
        if (const auto refused = StartRefuses(*key, value))
            return saidBefore + *refused;
        // StartRefuses has just accepted the value, so CountValue has a result to dereference.
        // Printing the parsed number back stores its plain decimal form instead of the spelling
        // given.
        values.*key->text = std::to_string(*CountValue(text::Utf8ToUtf16(value)));
        return std::nullopt;
    }
    case SettingKind::Text:
        if (const auto refused = StartRefuses(*key, value))
            return saidBefore + *refused;
        if (value.find_first_of("\r\n") != std::string::npos) // a text the Start does not check
            return said + "значение должно быть одной строкой.";
        // An empty address is let through unchecked, which is how a channel's address is cleared.
        if (key->channelUrl && !value.empty())
            if (const auto refused = notify::ChannelUrlRefused(value))
                return saidBefore + *refused;
        values.*key->text = value;
        return std::nullopt;
    case SettingKind::Password:
        break;
    }
    return said + "этот ключ так не задается.";
}

// Accepts only the token rows. "Pass" is pointed to --set-password, while an unknown name and a
// key that is no secret, such as Login, get the same general refusal; both answers end with the
// list of names that can be set.
std::optional<std::string> SecretKeyRefused(std::string_view name) {
    const SettingKey* key = FindSecretKey(name);
    if (key && !IsPassword(*key))
        return std::nullopt;
    std::string known;
    for (const auto& each : Keys)
        if (each.kind == Kind::Password && !IsPassword(each))
            known += (known.empty() ? "" : ", ") + std::string(each.key);
    return (key ? std::string("Пароль задается через --set-password.")
                : "Ключ " + std::string(name) + " не задается через --set-secret.") +
           " Через --set-secret задаются: " + known + ".";
}

std::optional<std::string> PasswordRefused(std::string_view password) {
    return SecretRefused(*FindSettingKey(PasswordKey), password);
}

// The order of the checks matters: the text must be known to be UTF-8 before it is converted for
// the last one, and line breaks and zero bytes come earlier to get their own wording, though the
// last check would catch them too. Refusals give a length or a character code but do not repeat
// the secret.
std::optional<std::string> SecretRefused(const SettingKey& key, std::string_view password) {
    const std::string said = SecretName(key) + " не записан: ";
    if (password.empty())
        return said + "он пустой.";
    // The limit is in bytes, not letters: a Cyrillic letter takes two in UTF-8.
    if (password.size() > MostPasswordBytes)
        return said + "он длиннее " + std::to_string(MostPasswordBytes) + " байт (в нем " +
               std::to_string(password.size()) + ").";
    if (password.find_first_of("\r\n") != std::string_view::npos)
        return said + "в нем перевод строки, а " + (IsPassword(key) ? "пароль" : "токен") +
               " должен быть одной строкой.";
    if (password.find('\0') != std::string_view::npos)
        return said + "в нем нулевой байт.";
    if (!text::IsValidUtf8(password))
        return said + "он не в кодировке UTF-8.";
    for (const char16_t c : text::Utf8ToUtf16(password))
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            // The character is at most 0x9F here, so the text is six characters and the closing
            // zero, as in "U+0009" for a tab, and fits in eight.
            char code[8];
            std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
            return said + "в нем управляющий символ " + code + " (табуляция, Escape и подобные в " +
                   (IsPassword(key) ? "пароль" : "токен") + " не входят).";
        }
    return std::nullopt;
}

// Returns nothing when the path can be used as far as can be told from its form and its folder.
// The file itself need not exist, but its folder must, as it is not created here.
std::optional<std::string> SettingsPathRefused(const std::filesystem::path& file) {
    const auto name = "\"" + platform::PathToUtf8(file) + "\"";
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec))
        return "Файл настроек " + name +
               " не подходит: это папка. Укажите в --settings файл, например " + "\"" +
               platform::PathToUtf8(file / "settings.ini") + "\".";
    const auto folder = file.parent_path();
    // A bare name such as "settings.ini" has no folder part and means the current directory, so
    // there is nothing to look up.
    if (folder.empty())
        return std::nullopt;
    // status follows symbolic links, so a link that leads to a folder is accepted as one.
    const auto kind = std::filesystem::status(folder, ec).type();
    if (kind == std::filesystem::file_type::directory)
        return std::nullopt;
    const auto folderName = "\"" + platform::PathToUtf8(folder) + "\"";
    if (kind == std::filesystem::file_type::not_found)
        return "Файл настроек " + name + " не подходит: папки " + folderName +
               " нет. Создайте ее или укажите " + "в --settings файл в другой папке.";
    if (ec && kind == std::filesystem::file_type::none)
        return "Файл настроек " + name + " не подходит: папка " + folderName + " недоступна (" +
               platform::SystemErrorText(ec) + ").";
    return "Файл настроек " + name + " не подходит: " + folderName + " не папка.";
}

} // namespace tarmaq::shell
