#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace tarmaq::notify {

// What a notice tells of.
enum class NoticeEvent {
    LoginRefused, // the stop of a refused login
    PageChanged,  // a game page that is not as expected
    PagesBack,    // the pages are as expected again
    NoWork,       // no cycle has done its work for NoWorkAfter while the bot runs
    Stopped,      // the bot was stopped (said only when the player asked for it)
    Summary,      // the day's totals
    Test,         // "Проверить" and --notify-test
};

// The event's name as the webhook's JSON and the journal give it: "login_refused"...
const char* EventName(NoticeEvent event);
std::optional<NoticeEvent> EventOfName(std::string_view name);

// When what the bot says becomes a notice: never the same event twice in a row (a change
// that stays is one notice however many cycles see it), "no work" once after NoWorkAfter
// without a working cycle while the bot runs and not again until a cycle works, and the
// day's summary once a day at its time. The clock is given, so that the rules can be
// played through in a test.
class NoticeRules {
public:
    using Clock = std::chrono::system_clock;
    static constexpr std::chrono::hours NoWorkAfter{2};

    explicit NoticeRules(std::function<Clock::time_point()> now);

    // Whether a notice of this event with this text goes out: not when it is the last one
    // that went out, event and text alike. A test notice and the day's summary always go and
    // change nothing.
    bool Offer(NoticeEvent event, const std::string& text);

    // The bot runs from now (a Start), or no longer (a stop).
    void Running(bool running);
    // A cycle did its work: "no work" may be said again after the next NoWorkAfter.
    void CycleWorked();
    // Why the last cycle could not work: named in the "no work" notice.
    void CycleFailed(const std::string& reason);
    // The "no work" notice's text when it is due now (once per stretch), else none.
    std::optional<std::string> NoWorkDue();

    // The day's summary at "HH:MM" local time (empty: none). Due once a day, on the first
    // look at or after the time; `lastSentDay` is the local day ("YYYY-MM-DD") it last went,
    // kept across restarts by the caller. The day it is due for, when it is.
    static std::optional<std::string> SummaryDue(const std::string& summaryTime,
                                                 const std::string& today, int minuteOfDay,
                                                 const std::string& lastSentDay);

private:
    std::function<Clock::time_point()> now_;
    std::optional<std::pair<NoticeEvent, std::string>> last_;
    bool running_ = false;
    Clock::time_point lastWork_{};
    bool noWorkSaid_ = false;
    std::string reason_;
};

} // namespace tarmaq::notify
