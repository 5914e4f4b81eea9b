#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarmaq::journal {

// How a cycle ended.
enum class Outcome {
    UnderWay,     // not ended yet
    Done,         // everything the cycle set out to do was done
    Idle,         // nothing was enough to act on
    Stalled,      // a step found nothing or failed for good; the cycle waited for the main tick
    Stopped,      // a stop, or the program's end, cut the cycle short
    WaitingLogin, // the game's form waited for the player's "Войти" and nothing more was done
    LoginRefused, // the way in was refused (a wrong login or password) and the bot stopped
};

// "done", "idle", "stalled", "stopped", "waiting_login", "login_refused"; empty while under
// way.
std::string_view OutcomeName(Outcome outcome);
Outcome OutcomeFromName(std::string_view name);

// One cycle: from the Start or a main tick to the next main tick, a stop or the program's
// end. Times are seconds since 1970 (UTC).
struct CycleRow {
    std::int64_t id = 0;
    std::int64_t started = 0;
    std::optional<std::int64_t> ended;
    std::string way; // "game" or "portal"
    Outcome outcome = Outcome::UnderWay;
    std::optional<int> firmsReady; // the count beside "Сервис", when read
    bool profitCollected = false;
    std::optional<int> transitsWaiting; // the count beside "Диспетчерская", when read
    int accepts = 0;                    // accept links followed
    int rewards = 0;                    // reward links followed
    int awards = 0;                     // further awards asked for
    int keys = 0;
    bool sent = false;
    int failedLoads = 0;
    int relogins = 0;
    int aircraftAccepted = 0; // the counts beside "Диспетчерская" as each accept was followed

    bool operator==(const CycleRow&) const = default;
};

// What the journal keeps beside the cycles, each with its time.
enum class EventKind {
    Relogin,
    FailedLoad,
    Error,
    Key,
    LoginRefused, // two ways in in a row refused: the bot stopped
    PageChanged,  // a page of the game lacked what the bot relies on
    PagesBack,    // and has it again
    Stop,         // the user stopped the bot
};
std::string_view EventKindName(EventKind kind);
EventKind EventKindFromName(std::string_view name);

} // namespace tarmaq::journal
