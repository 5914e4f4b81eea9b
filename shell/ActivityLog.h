#pragma once

#include "BotListener.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarmaq::shell {

// "bot.log": every status text, every key found and every error shown, each with a local
// timestamp, so that a user who leaves the bot running overnight can see what it did; its
// user's alone (0600, see platform::AppendToPrivateFile), its name given by SettingsFiles.
// Rotated at 1 MiB with three older files ("bot.log.1" newest) kept. A line that comes
// again and again (the fuel step's status for every line of a long page) is written once,
// with the count of its repeats after it. Registered secrets (the password, as typed and
// as it travels in an address) and every "password=" value in an address are masked
// before anything is written. It hears from the bot where each cycle begins.
class ActivityLog : public bot::BotListener {
public:
    static constexpr std::uintmax_t RotateAtBytes = 1024 * 1024;
    static constexpr int OlderFiles = 3;
    // A secret this short is not masked where it stands: masking every occurrence of one
    // or two characters in the log would point at them.
    static constexpr std::size_t ShortestMaskedSecret = 4;

    // `pages` is the folder of the page copies that the log names (see SettingsFiles);
    // none, beside the log as "pages".
    explicit ActivityLog(std::filesystem::path file, std::filesystem::path pages = {});
    ~ActivityLog() override;

    void Status(const std::string& text) { Write("status", text); }
    void Key(const std::string& text) { Write("key", text); }
    void Error(const std::string& text) { Write("error", text); }
    // What the page or the engine did that the bot answered by itself (a dialog, a render
    // process that ended).
    void Note(const std::string& text) { Write("note", text); }

    // bot::BotListener: what the bot says is written down as it is said. An error said in
    // the status line only (ErrorReported) was written down when it was told.
    void CycleBegun(bot::CycleStart how, bot::WayIn way) override;
    void PageChanged(const std::u16string& path, const std::u16string& marker,
                     const std::u16string& copy) override;
    void StatusSaid(const bot::Status& status) override;
    void KeysCounted(const std::u16string& text) override;
    void Noted(const std::u16string& text) override;
    void ErrorShown(const std::string& utf8Message) override { Error(utf8Message); }

    // The password masked from now on, in place of the one before.
    void SetSecret(const std::string& secret);
    // One more secret masked beside the password (a notice's token), for as long as the log
    // lives: a new password leaves it masked.
    void AlsoSecret(const std::string& secret);
    const std::filesystem::path& Path() const { return file_; }
    // The text as the log would write it: secrets masked, on one line.
    std::string Mask(std::string text) const;
    // The secrets masked as in Mask, the lines kept: for a page kept as it was read, where
    // the password may also stand as the page's HTML writes it ("&amp;" for "&").
    std::string MaskSecrets(std::string text) const;
    // Every form of a secret that is masked: none for one too short to mask.
    static std::vector<std::string> FormsOf(const std::string& secret);
    // The forms masked in the text, and every "password=" value of an address; lines kept.
    static std::string MaskForms(std::string text, const std::vector<std::string>& forms);

private:
    void Write(const char* kind, const std::string& text);
    void Append(const std::string& line);
    void FlushRepeats();

    std::filesystem::path file_;
    std::filesystem::path pages_;
    std::vector<std::string> password_; // the password's forms
    std::vector<std::string> others_;   // the tokens' forms
    std::string last_;                  // the last line written, without its time
    int repeats_ = 0;                   // how often it came again since
};

// A count of times in Russian: "1 раз", "3 раза", "5 раз".
std::string TimesText(long long count);

} // namespace tarmaq::shell
