/*
 * Turns reports from the bot and the program into lines of a log file. A report gets a kind word
 * and goes to Write, which masks secrets, holds back a line equal to the last one, and passes
 * others to Append, which rotates a full file and adds the time. Masking uses password_ and
 * others_, so a secret must be registered before text holding it is logged. The count of held-back
 * lines is written when a different line comes or the log is destroyed.
 */
#include "ActivityLog.h"

#include "Address.h"
#include "FileSystem.h"
#include "LocalTime.h"
#include "PrivateFiles.h"
#include "SettingsFiles.h"
#include "Utf8.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <system_error>

namespace tarmaq::shell {

namespace {

std::string Now() {
    const platform::LocalTime t = platform::ToLocalTime(std::time(nullptr));
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return stamp;
}

// Every value of a "password" parameter in an address, whatever the password is.
std::string MaskPasswordValues(std::string text) {
    static const std::string Key = "password=";
    // "?password=qwerty&x=1" becomes "?password=***&x=1"; a value with no end mark after it runs
    // to the end of the text. Searching on from at + 1 keeps the same key from being found again.
    for (auto at = text.find(Key); at != std::string::npos; at = text.find(Key, at + 1)) {
        const auto start = at + Key.size();
        const auto end = text.find_first_of("& \"'#\r\n", start);
        text.replace(start, (end == std::string::npos ? text.size() : end) - start, "***");
    }
    return text;
}

// A text as the browser writes a page's body: in text "&", "<" and ">" escaped, in an
// attribute's value "&" and the double quote; a no-break space as "&nbsp;" in both.
std::string HtmlEscaped(const std::string& text, bool attribute) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '&')
            out += "&amp;";
        else if (c == '<' && !attribute)
            out += "&lt;";
        else if (c == '>' && !attribute)
            out += "&gt;";
        else if (c == '"' && attribute)
            out += "&quot;";
        else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0')
            out += "&nbsp;", ++i;
        else
            out += c;
    }
    return out;
}

} // namespace

ActivityLog::ActivityLog(std::filesystem::path file, std::filesystem::path pages)
    : file_(std::move(file)), pages_(std::move(pages)) {
    if (pages_.empty())
        pages_ = file_.parent_path() / SettingsFiles::PagesName;
}

ActivityLog::~ActivityLog() {
    FlushRepeats();
}

void ActivityLog::StatusSaid(const bot::Status& status) {
    Status(text::Utf16ToUtf8(bot::StatusText(status)));
}
void ActivityLog::KeysCounted(const std::u16string& text) {
    Key(text::Utf16ToUtf8(text));
}
void ActivityLog::Noted(const std::u16string& text) {
    Note(text::Utf16ToUtf8(text));
}

void ActivityLog::CycleBegun(bot::CycleStart how, bot::WayIn) {
    Note(how == bot::CycleStart::Start ? "Цикл начат по кнопке \"Старт\""
                                       : "Цикл начат по таймеру");
}

void ActivityLog::PageChanged(const std::u16string&, const std::u16string&,
                              const std::u16string& copy) {
    if (!copy.empty())
        Note("Копия страницы: " + platform::PathToUtf8(pages_ / text::Utf16ToUtf8(copy)));
}

std::vector<std::string> ActivityLog::FormsOf(const std::string& secret) {
    std::vector<std::string> forms;
    // The length is in bytes of UTF-8, so two Cyrillic letters already reach the limit.
    if (secret.size() < ShortestMaskedSecret)
        return forms;
    // For "a&bc" the typed secret gives "a&bc" and "a&amp;bc"; its attribute form equals the text
    // form and is not added again.
    const auto add = [&](const std::string& form) {
        if (std::find(forms.begin(), forms.end(), form) == forms.end())
            forms.push_back(form);
    };
    // As typed, as it travels in an address, and as a page's body writes either, in its
    // text or in an attribute.
    const auto encoded = text::Utf16ToUtf8(bot::EncodeQueryValue(text::Utf8ToUtf16(secret)));
    for (const auto& form : {secret, encoded}) {
        add(form);
        add(HtmlEscaped(form, false));
        add(HtmlEscaped(form, true));
    }
    return forms;
}

std::string ActivityLog::MaskForms(std::string text, const std::vector<std::string>& forms) {
    // The secrets first: a password value cut at a blank would otherwise leave its rest.
    for (const auto& secret : forms) {
        // Going on from at + 3 steps over the "***" just put in. No form may be empty: it would be
        // found without end. FormsOf gives no such form.
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    }
    return MaskPasswordValues(std::move(text));
}

void ActivityLog::SetSecret(const std::string& secret) {
    // The whole list is replaced, so a secret too short for FormsOf leaves it empty.
    password_ = FormsOf(secret);
}

void ActivityLog::AlsoSecret(const std::string& secret) {
    for (auto& form : FormsOf(secret))
        if (std::find(others_.begin(), others_.end(), form) == others_.end())
            others_.push_back(std::move(form));
}

std::string ActivityLog::MaskSecrets(std::string text) const {
    std::vector<std::string> forms = password_;
    forms.insert(forms.end(), others_.begin(), others_.end());
    return MaskForms(std::move(text), forms);
}

std::string ActivityLog::Mask(std::string text) const {
    // This comes before the line breaks are replaced: a secret holding one would not be found
    // afterwards.
    text = MaskSecrets(std::move(text));
    // One entry is one line.
    for (auto& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

// Lines are compared masked and without their time. The same status three times gives one line,
// then that line again with "(ещё 2 раза)" once something else is written. The flush must come
// before last_ changes, because it writes last_.
void ActivityLog::Write(const char* kind, const std::string& text) {
    const std::string line = std::string(kind) + ' ' + Mask(text);
    if (line == last_) {
        ++repeats_;
        return;
    }
    FlushRepeats();
    last_ = line;
    Append(line);
}

std::string TimesText(long long count) {
    // "2 раза", "5 раз", "21 раз", "22 раза", "12 раз".
    const long long units = count % 10, tens = count % 100;
    // 22 has units 2 and tens 22 and takes "раза"; 112 has units 2 but tens 12 and takes "раз".
    const bool few = units >= 2 && units <= 4 && !(tens >= 12 && tens <= 14);
    return std::to_string(count) + (few ? " раза" : " раз");
}

void ActivityLog::FlushRepeats() {
    if (repeats_ == 0)
        return;
    Append(last_ + " (ещё " + TimesText(repeats_) + ")");
    repeats_ = 0;
}

void ActivityLog::Append(const std::string& line) {
    std::error_code ec;
    // When the file is not there, file_size returns the largest value and sets ec, so !ec is what
    // prevents a rotation. The size is taken before the line is added, so a file may pass the
    // limit by its last line.
    if (std::filesystem::file_size(file_, ec) >= RotateAtBytes && !ec) {
        const auto older = [&](int n) {
            auto name = file_;
            name += "." + std::to_string(n);
            return name;
        };
        std::filesystem::remove(older(OlderFiles), ec);
        // The oldest moves first, .2 to .3 and then .1 to .2, so no file lands on one still
        // waiting to move. Errors are passed over, as older files may not exist yet.
        for (int n = OlderFiles - 1; n >= 1; --n)
            std::filesystem::rename(older(n), older(n + 1), ec);
        std::filesystem::rename(file_, older(1), ec);
    }
    // The log is a convenience: the bot goes on without it.
    platform::AppendToPrivateFile(file_, Now() + ' ' + line + '\n');
}

} // namespace tarmaq::shell
