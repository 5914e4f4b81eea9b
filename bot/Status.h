#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarmaq::bot {

// Why a page of the bot's did not load, in the words the status line, the log and the
// journal say it ("ошибка сервера 503"), and in fewer where room is short ("ошибка 503").
struct LoadFailure {
    LoadFailure() = default;
    // A reason with no shorter words.
    LoadFailure(const char16_t* words) : words(words), shorter(words) {}
    LoadFailure(std::u16string words, std::u16string shorter)
        : words(std::move(words)), shorter(std::move(shorter)) {}
    friend bool operator==(const LoadFailure&, const LoadFailure&) = default;

    std::u16string words;
    std::u16string shorter;
};

// One thing a settings load said of the file: a value it did not take (and the one it took
// instead), or another problem (a password that does not open here), in its words.
struct SettingsNote {
    friend bool operator==(const SettingsNote&, const SettingsNote&) = default;

    std::u16string words;
    std::optional<std::u16string> taken;
};

// What a status says, told apart by what it is rather than by its words.
enum class StatusKind {
    Step, // a step of the cycle in its table's words ("Собираем прибыль...")
    LoadingSettings,
    SettingsLoaded,
    SettingsNoted,      // loaded, with notes on values not taken
    SettingsUnreadable, // not read: the values are the defaults
    SettingsReloaded,   // read again by a bot without a window
    SavingSettings,
    SettingsSaved,
    BeginningLogin,
    PortalLogin, // filling the portal's form
    GameLogin,   // filling the game's form
    EnteringGame,
    WaitingForEnter, // the player's "Войти" on the game's site
    CheckingProfit,
    CheckingTransits,
    ProfitNotReady,
    TransitsNotReady,
    LoginFailed,      // a way in not let in once: the bot logs in again
    SessionEnded,     // the game ended the session: the bot logs in again
    RetryIn,          // a failed load is tried again after a pause
    LeftForNextCycle, // a load failed for good: the step waits for the main tick
    Reloading,
    NoReward,        // no reward after the last look: the next cycle takes it
    RewardLookAgain, // no reward yet: looked for again after a pause
    OutsideHours,
    PageChanged,
    PagesAsExpected,
    LoginRefused, // refused twice: the bot has stopped
    Stopped,
    Notices, // a notice channel that keeps failing, or works again, in the notices' words
};

// What the bot says in its status line, as a value: its kind and what it names. StatusText
// gives its words (the status line's tooltip, bot.log, --status, a bot without a window);
// the window's narrow status line shows a shorter form of the same value.
struct Status {
    static Status Step(std::u16string words);
    static Status Notices(std::u16string words);
    static Status SettingsNoted(std::vector<SettingsNote> notes);
    // words: the load's own, naming the file; why: the reason alone.
    static Status SettingsUnreadable(std::u16string words, std::u16string why);
    static Status PortalLogin(std::u16string portalName);
    static Status ProfitNotReady(std::u16string threshold);
    static Status TransitsNotReady(std::u16string threshold);
    static Status RetryIn(int seconds, LoadFailure failure);
    static Status LeftForNextCycle(LoadFailure failure);
    // attempt: the try that begins, counted from 1 for the first load.
    static Status Reloading(int attempt);
    static Status RewardLookAgain(int seconds, int look, int looks);
    // clock: when the working hours begin, "HH:MM".
    static Status OutsideHours(std::u16string clock);
    // path: the page's; marker: the section's name or the action link's id it lacked.
    static Status PageChanged(std::u16string path, std::u16string marker);

    friend bool operator==(const Status&, const Status&) = default;

    StatusKind kind = StatusKind::Step;
    std::u16string words; // Step; SettingsUnreadable; Notices
    std::u16string
        name; // PortalLogin: the portal's; ProfitNotReady, TransitsNotReady: the threshold
    std::u16string why;   // SettingsUnreadable
    LoadFailure failure;  // RetryIn, LeftForNextCycle
    int seconds = 0;      // RetryIn, RewardLookAgain
    int count = 0;        // Reloading: the attempt; RewardLookAgain: the look
    int of = 0;           // RewardLookAgain: the looks in all
    std::u16string clock; // OutsideHours
    std::u16string path;  // PageChanged
    std::u16string marker;
    std::vector<SettingsNote> notes; // SettingsNoted
};

// A status of a kind that names nothing.
inline Status StatusOf(StatusKind kind) {
    Status status;
    status.kind = kind;
    return status;
}

// The status in the bot's words, as the status line has always said it.
std::u16string StatusText(const Status& status);

} // namespace tarmaq::bot
