#include "NoticeRules.h"
#include "RetryLadder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace tarmaq::notify;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

namespace {

struct FakeClock {
    Clock::time_point now = Clock::time_point{} + 1000h;
    std::function<Clock::time_point()> Function() {
        return [this] { return now; };
    }
};

} // namespace

TEST(NoticeRules, TheEventsNamesGoBothWays) {
    for (const auto event :
         {NoticeEvent::LoginRefused, NoticeEvent::PageChanged, NoticeEvent::PagesBack,
          NoticeEvent::NoWork, NoticeEvent::Stopped, NoticeEvent::Summary, NoticeEvent::Test}) {
        SCOPED_TRACE(EventName(event));
        EXPECT_EQ(EventOfName(EventName(event)), event);
    }
    EXPECT_STREQ(EventName(NoticeEvent::LoginRefused), "login_refused");
    EXPECT_STREQ(EventName(NoticeEvent::PagesBack), "pages_back");
    EXPECT_EQ(EventOfName("login"), std::nullopt);
}

// The same event with the same text is never sent twice in a row; anything between lets
// it go again; a test notice always goes and is no event of the bot's.
TEST(NoticeRules, TheSameEventIsNeverSentTwiceInARow) {
    const auto LR = NoticeEvent::LoginRefused, PC = NoticeEvent::PageChanged,
               PB = NoticeEvent::PagesBack, T = NoticeEvent::Test;
    struct Offer {
        NoticeEvent event;
        const char* text;
        bool sent;
    };
    const struct Case {
        const char* name;
        std::vector<Offer> offers;
    } cases[] = {
        {"a change that stays over three cycles",
         {{PC, "copy-1.html", true}, {PC, "copy-1.html", false}, {PC, "copy-1.html", false}}},
        {"a change, the pages back, the change again",
         {{PC, "copy-1.html", true}, {PB, "", true}, {PC, "copy-1.html", true}}},
        {"another change is another notice",
         {{PC, "copy-1.html", true}, {PC, "copy-2.html", true}}},
        {"a refused login twice", {{LR, "x", true}, {LR, "x", false}}},
        {"a test between changes nothing",
         {{PC, "c", true}, {T, "t", true}, {T, "t", true}, {PC, "c", false}}},
        {"each day's summary goes, the same totals or not",
         {{NoticeEvent::Summary, "0", true}, {NoticeEvent::Summary, "0", true}, {PC, "c", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        NoticeRules rules(clock.Function());
        for (std::size_t i = 0; i < c.offers.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rules.Offer(c.offers[i].event, c.offers[i].text), c.offers[i].sent);
        }
    }
}

// "No work" is said once after two hours without a working cycle while the bot runs, with
// the last reason, and again only after a cycle worked and two more hours went by.
TEST(NoticeRules, NoWorkIsSaidOnceAfterTwoHours) {
    FakeClock clock;
    NoticeRules rules(clock.Function());
    EXPECT_EQ(rules.NoWorkDue(), std::nullopt) << "not running";
    clock.now += 3h;
    EXPECT_EQ(rules.NoWorkDue(), std::nullopt) << "not running for three hours";
    rules.Running(true);
    rules.CycleFailed("сайт игры не отвечает.");
    clock.now += 119min;
    EXPECT_EQ(rules.NoWorkDue(), std::nullopt);
    clock.now += 1min;
    EXPECT_EQ(rules.NoWorkDue(), "Бот не может работать уже 2 ч: сайт игры не отвечает.");
    clock.now += 5h;
    EXPECT_EQ(rules.NoWorkDue(), std::nullopt) << "once";
    rules.CycleWorked();
    clock.now += 1h;
    EXPECT_EQ(rules.NoWorkDue(), std::nullopt);
    rules.CycleFailed("нет соединения.");
    clock.now += 1h;
    EXPECT_EQ(rules.NoWorkDue(), "Бот не может работать уже 2 ч: нет соединения.");
    // A stop ends the watch; a new start begins it from its own time.
    rules.Running(false);
    clock.now += 3h;
    EXPECT_EQ(rules.NoWorkDue(), std::nullopt);
    rules.Running(true);
    clock.now += 1h;
    EXPECT_EQ(rules.NoWorkDue(), std::nullopt);
    clock.now += 1h;
    EXPECT_TRUE(rules.NoWorkDue().has_value());
}

TEST(NoticeRules, TheDaysSummaryIsDueOnceAtItsTime) {
    struct Case {
        const char* time;
        const char* today;
        int minute;
        const char* lastSent;
        bool due;
    } cases[] = {
        {"21:00", "2026-12-18", 20 * 60 + 59, "2026-12-17", false},
        {"21:00", "2026-12-18", 21 * 60, "2026-12-17", true},
        {"21:00", "2026-12-18", 23 * 60 + 59, "", true},           // first look after the time
        {"21:00", "2026-12-18", 21 * 60 + 1, "2026-12-18", false}, // sent today already
        {"00:00", "2026-12-19", 0, "2026-12-18", true},
        {"", "2026-12-18", 22 * 60, "", false},     // none set
        {"9:00", "2026-12-18", 22 * 60, "", false}, // no HH:MM
        {"24:00", "2026-12-18", 22 * 60, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.time) + " at " + std::to_string(c.minute));
        const auto due = NoticeRules::SummaryDue(c.time, c.today, c.minute, c.lastSent);
        EXPECT_EQ(due.has_value(), c.due);
        if (due) {
            EXPECT_EQ(*due, c.today);
        }
    }
}

// Tried again 1, 5 and 15 minutes after the first three failures, then every hour, and not
// after a day from the notice's making.
TEST(RetryLadder, OneFiveFifteenMinutesThenHourlyForADay) {
    const Clock::time_point made = Clock::time_point{} + 1000h;
    struct Case {
        int failures;
        std::chrono::minutes lastTry; // after made
        std::optional<std::chrono::minutes> next;
    } cases[] = {
        {1, 0min, 1min},      {2, 1min, 6min},    {3, 6min, 21min},
        {4, 21min, 81min},    {5, 81min, 141min}, {27, 23h, 24h}, // the last one within the day
        {28, 23h + 1min, {}},                                     // would be after the day
        {40, 30h, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        const auto next = RetryLadder::NextTry(made, c.failures, made + c.lastTry);
        ASSERT_EQ(next.has_value(), c.next.has_value());
        if (next) {
            EXPECT_EQ(*next - made, *c.next);
        }
    }
    // Played through: every try of a channel that never answers, within the day.
    std::vector<std::chrono::minutes> tries;
    Clock::time_point at = made;
    for (int failures = 1;; ++failures) {
        const auto next = RetryLadder::NextTry(made, failures, at);
        if (!next)
            break;
        at = *next;
        tries.push_back(std::chrono::duration_cast<std::chrono::minutes>(at - made));
    }
    ASSERT_GE(tries.size(), 4u);
    EXPECT_EQ(tries[0], 1min);
    EXPECT_EQ(tries[1], 6min);
    EXPECT_EQ(tries[2], 21min);
    EXPECT_EQ(tries[3], 81min);
    EXPECT_LE(tries.back(), 24h);
    EXPECT_GT(tries.back() + 60min, 24h);
    EXPECT_EQ(tries.size(), 3u + 23u);
}
