// Aircraft that an earlier chain left on the runways, a reward that comes late, and a bot
// that is stopped wherever it is: nothing accepted stays behind, and nothing of a stopped
// run acts afterwards.
#include "BotCycle.h"

#include "FakeBridge.h"
#include "Recovery.h"
#include "TestPages.h"
#include "Utf8.h"

#include <gtest/gtest.h>

using namespace tarmaq;
using namespace tarmaq::bot;
using tarmaq::text::Utf16ToUtf8;
using namespace tarmaq::test;

namespace {

const std::u16string Base = u"http://game.test";
const std::u16string Portal = u"http://portal.test";

std::u16string Game(std::u16string_view path) {
    return Base + std::u16string(path);
}

browser::LoadOutcome Failed(int status) {
    browser::LoadOutcome load;
    load.kind = browser::LoadOutcome::Kind::Failed;
    load.httpStatus = status;
    return load;
}

// The runways page: the menu with enough firms and aircraft, and the given action links.
std::u16string Runways(std::initializer_list<std::u16string_view> linkIds) {
    std::u16string body =
        Body({CountLine(game::ServiceLabel, 9), CountLine(game::DispatcherLabel, 9)});
    for (const auto id : linkIds)
        body +=
            LinkLine(id, u"/runways?action=" + std::u16string(id.substr(0, id.find(u'A')))) + u"\n";
    return body;
}

struct LeftChainTest : ::testing::Test {
    FakeBridge bridge;
    FakeHost host;
    tarmaq::test::FakeCycle cycle{bridge, host, BotConfig{Portal, u"Playport", Base, Base}};
    BotState& state = cycle.State();

    LeftChainTest() { state.BaseUrl = Base; }

    void Page(std::u16string body) {
        bridge.page = {u"Аэропорт", Game(game::RunwaysPath), std::move(body)};
    }
    std::u16string LastNavigation() const {
        return bridge.navigations.empty() ? u"" : bridge.navigations.back();
    }
    // A page of the bot's has loaded.
    std::u16string Loaded(std::u16string body) {
        Page(std::move(body));
        cycle.WebDocumentComplete();
        return LastNavigation();
    }
    void RetryTick() {
        ASSERT_GT(host.retryTimer, 0) << "no look or retry pending";
        host.retryTimer = 0;
        cycle.RetryTimerTimer();
    }
};

} // namespace

// ---- a chain left half done ------------------------------------------------------------

TEST_F(LeftChainTest, TheFirstRunwaysPageTakesOnWhatAnEarlierChainLeft) {
    struct Case {
        const char* name;
        std::initializer_list<std::u16string_view> offered;
        bool transitChecked;
        std::u16string followed; // empty: the cycle's own service check runs
        int step;
        std::u16string status;
    };
    const Case cases[] = {
        {"reward",
         {game::RewardAllLink},
         true,
         Game(u"/runways?action=reward"),
         4,
         u"Получаем награду..."},
        {"fuel",
         {game::FuelAllLink},
         true,
         Game(u"/runways?action=fuel"),
         5,
         u"Заправляем самолеты..."},
        {"board",
         {game::BoardAllLink},
         true,
         Game(u"/runways?action=board"),
         6,
         u"Загружаем самолеты..."},
        {"send",
         {game::StartAllLink},
         true,
         Game(u"/runways?action=start"),
         1,
         u"Отправляем самолеты..."},
        // Aircraft at several steps: the earliest step first, the rest go along with it.
        {"board and reward",
         {game::BoardAllLink, game::RewardAllLink},
         true,
         Game(u"/runways?action=reward"),
         4,
         u"Получаем награду..."},
        {"nothing left",
         {},
         true,
         Game(game::ServicePath),
         2,
         u"Проверяем наличие прибыли сервиса..."},
        {"reward, transit handling off",
         {game::RewardAllLink},
         false,
         Game(game::ServicePath),
         2,
         u"Проверяем наличие прибыли сервиса..."},
        {"send, transit handling off",
         {game::StartAllLink},
         false,
         Game(game::ServicePath),
         2,
         u"Проверяем наличие прибыли сервиса..."},
    };
    for (const bool afterTheWayIn : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (afterTheWayIn ? ", after the way in" : ", main tick"));
            state = BotState{};
            state.BaseUrl = Base;
            bridge.navigations.clear();
            host = FakeHost{};
            host.way = tarmaq::bot::WayIn::GameSite;
            host.transitChecked = c.transitChecked;
            if (afterTheWayIn) {
                cycle.Begin(tarmaq::bot::WayIn::GameSite); // the game site's own login page is not
                                                           // shown: straight in
                host.transitTimer = true; // a transit wait still armed for those aircraft
                bridge.page = {u"Аэропорт", Game(game::RunwaysPath), Runways(c.offered)};
                cycle.WebDocumentComplete();
            } else {
                host.transitTimer = true;
                cycle.MainTimerTimer();
                Loaded(Runways(c.offered));
            }
            EXPECT_EQ(LastNavigation(), c.followed);
            EXPECT_EQ(state.Step, c.step);
            EXPECT_EQ(host.Status(), c.status);
            const bool takenOn = c.followed != Game(game::ServicePath);
            EXPECT_EQ(host.transitTimer, !takenOn) << "the wait for the same aircraft ends";
            EXPECT_EQ(state.ServicePhase, takenOn ? (c.step == 1 ? 1 : 0) : 1);
        }
    }
}

TEST_F(LeftChainTest, ATakenOnChainRunsToTheSendThenTheCycleGoesOn) {
    cycle.MainTimerTimer();
    EXPECT_EQ(Loaded(Runways({game::RewardAllLink})), Game(u"/runways?action=reward"));
    EXPECT_EQ(Loaded(Body({u"<P>Найден ключ</P>"})), Game(game::AwardPath));
    EXPECT_EQ(state.KeysFound, 1) << "keys counted as usual";
    EXPECT_EQ(Loaded(Runways({game::FuelAllLink})), Game(u"/runways?action=fuel"));
    EXPECT_EQ(Loaded(Runways({game::BoardAllLink})), Game(u"/runways?action=board"));
    EXPECT_EQ(Loaded(Runways({game::StartAllLink})), Game(u"/runways?action=start"));
    EXPECT_EQ(state.TransitPhase, 0);

    // The send's page: the cycle's own check, once; new aircraft on the runways by now
    // are not taken on a second time in this cycle.
    host.statuses.clear();
    EXPECT_EQ(Loaded(Runways({game::RewardAllLink})), Game(game::ServicePath));
    EXPECT_EQ(host.statuses,
              (std::vector<std::u16string>{u"Проверяем наличие прибыли сервиса..."}));
    EXPECT_EQ(state.Step, 2);
}

TEST_F(LeftChainTest, ATakenOnChainThatStallsLeavesTheCycleToGoOn) {
    cycle.MainTimerTimer();
    Loaded(Runways({game::RewardAllLink}));
    // After the reward and no find, no fuel link: the runways page again for the cycle.
    EXPECT_EQ(Loaded(Body({u"<P>Пусто</P>"})), Game(game::RunwaysPath));
    EXPECT_EQ(state.ServicePhase, 1);
    EXPECT_EQ(state.TransitPhase, 0);
    EXPECT_EQ(state.Step, 1);
    EXPECT_EQ(Loaded(Runways({game::RewardAllLink})), Game(game::ServicePath))
        << "checked once a cycle";
}

TEST_F(LeftChainTest, ALeftLinkOutsideTheGameIsNotTakenOnAndTheCycleRunsAsUsual) {
    cycle.MainTimerTimer();
    Loaded(Body({CountLine(game::ServiceLabel, 9),
                 u"<A id=\"rewardAllLink\" href=\"http://elsewhere.test/x\">Go</A>"}));
    EXPECT_EQ(LastNavigation(), Game(game::ServicePath));
    EXPECT_EQ(state.ServicePhase, 1);
    EXPECT_EQ(state.Step, 2);
}

// Nothing left: the cycle's waits, texts and requests are the ones it always makes.
TEST_F(LeftChainTest, NothingLeftKeepsTheCycleAsItIs) {
    cycle.MainTimerTimer();
    Loaded(Body({CountLine(game::ServiceLabel, 1), CountLine(game::DispatcherLabel, 1)}));
    EXPECT_EQ(host.journal,
              (std::vector<std::string>{"wait 800", "status Проверяем наличие прибыли сервиса...",
                                        "status Прибыль 5 фирм еще не доступна...", "wait 800",
                                        "status Проверяем наличие транзитных самолетов...",
                                        "status 5 транзита(ов) еще не доступны..."}));
    EXPECT_EQ(bridge.navigations, (std::vector<std::u16string>{Game(game::RunwaysPath)}));
}

// ---- a reward that comes late ------------------------------------------------------------

TEST_F(LeftChainTest, ALateRewardIsLookedForThreeTimesThenLeftForTheMainTick) {
    for (int foundAt = 1; foundAt <= MaxRewardLooks + 1; ++foundAt) {
        SCOPED_TRACE(foundAt);
        SetPhases(state, {.transit = 1, .step = 2});
        bridge.navigations.clear();
        host.retryPauses.clear();
        host.statuses.clear();
        cycle.TransitTimerTimer();
        Loaded(Body({u"<P>Садятся: 5</P>"}));
        for (int look = 1; look < foundAt && look <= MaxRewardLooks; ++look) {
            ASSERT_EQ(host.retryTimer, RewardLookPauseMs);
            EXPECT_EQ(host.Status(),
                      u"Награды еще нет, смотрим снова через 20 с (" + IntToText(look) + u" из 3)");
            RetryTick();
            EXPECT_EQ(LastNavigation(), Game(game::RunwaysPath));
            EXPECT_EQ(state.Step, 3);
            Loaded(Body({u"<P>Садятся: 5</P>"}));
        }
        if (foundAt <= MaxRewardLooks) {
            ASSERT_EQ(host.retryTimer, RewardLookPauseMs);
            RetryTick();
            EXPECT_EQ(Loaded(Runways({game::RewardAllLink})), Game(u"/runways?action=reward"));
            EXPECT_EQ(state.Step, 4);
        } else {
            EXPECT_EQ(host.retryTimer, 0);
            EXPECT_EQ(host.Status(), u"Награды нет, ждем следующего цикла");
            EXPECT_EQ(state.Step, 3);
            EXPECT_EQ(state.TransitPhase, 1);
        }
        EXPECT_EQ(host.retryPauses, std::vector<int>(std::size_t(std::min(foundAt, MaxRewardLooks)),
                                                     RewardLookPauseMs));
        // The transit tick's page, one per look, and the reward when it came.
        EXPECT_EQ(bridge.navigations.size(), std::size_t(1 + std::min(foundAt, MaxRewardLooks) +
                                                         (foundAt <= MaxRewardLooks ? 1 : 0)));
    }
}

TEST_F(LeftChainTest, TheMainTickCancelsALookAndTakesTheAircraftOn) {
    SetPhases(state, {.transit = 1, .step = 2});
    cycle.TransitTimerTimer();
    Loaded(Body({u"<P>Садятся: 5</P>"}));
    ASSERT_EQ(host.retryTimer, RewardLookPauseMs);
    cycle.MainTimerTimer();
    EXPECT_EQ(host.retryTimer, 0) << "the look is cancelled";
    EXPECT_EQ(Loaded(Runways({game::RewardAllLink})), Game(u"/runways?action=reward"));
    // A look that was already on its way finds nothing to do.
    const auto navigations = bridge.navigations.size();
    cycle.RetryTimerTimer();
    EXPECT_EQ(bridge.navigations.size(), navigations);
}

TEST_F(LeftChainTest, ALookThatFailsToLoadIsRetriedAsAnyPage) {
    SetPhases(state, {.transit = 1, .step = 2});
    cycle.TransitTimerTimer();
    Loaded(Body({u"<P>Садятся: 5</P>"}));
    RetryTick();
    cycle.WebDocumentComplete(Failed(503));
    EXPECT_EQ(host.retryTimer, RetryPausesMs[0]);
    RetryTick();
    EXPECT_EQ(LastNavigation(), Game(game::RunwaysPath));
    EXPECT_EQ(Loaded(Runways({game::RewardAllLink})), Game(u"/runways?action=reward"));
}

// ---- stopping ----------------------------------------------------------------------------

TEST_F(LeftChainTest, AStopWhereverItComesLeavesNothingOfTheRunActing) {
    enum class Where {
        BetweenCycles,
        InASettleWait,
        InARead,
        InTheTransitWait,
        InARetryPause,
        InsideABox,
        InALoadThatThenFails
    };
    for (const auto where :
         {Where::BetweenCycles, Where::InASettleWait, Where::InARead, Where::InTheTransitWait,
          Where::InARetryPause, Where::InsideABox, Where::InALoadThatThenFails}) {
        SCOPED_TRACE(int(where));
        state = BotState{};
        state.BaseUrl = Base;
        bridge.navigations.clear();
        host = FakeHost{};
        host.way = tarmaq::bot::WayIn::GameSite;
        cycle.Begin(tarmaq::bot::WayIn::GameSite); // a running bot
        bridge.navigations.clear();
        Page(Runways({}));
        switch (where) {
        case Where::BetweenCycles:
            cycle.Stop();
            break;
        case Where::InASettleWait:
            SetPhases(state, {.service = 1, .step = 1});
            host.onWait = [&](int) { cycle.Stop(); };
            cycle.WebDocumentComplete();
            break;
        case Where::InARead:
            // The accept link read: the stopped run must not arm the transit wait.
            SetPhases(state, {.transit = 1, .step = 2});
            Page(Runways({game::AllowAllLink}));
            bridge.onRead = [&] { cycle.Stop(); };
            cycle.WebDocumentComplete();
            bridge.onRead = nullptr;
            break;
        case Where::InALoadThatThenFails:
            SetPhases(state, {.service = 1, .step = 1});
            cycle.Stop();
            cycle.WebDocumentComplete(Failed(503)); // the page it had asked for
            break;
        case Where::InTheTransitWait:
            SetPhases(state, {.transit = 1, .step = 2});
            Loaded(Runways({game::AllowAllLink}));
            ASSERT_TRUE(host.transitTimer);
            cycle.Stop();
            break;
        case Where::InARetryPause:
            SetPhases(state, {.service = 1, .step = 1});
            cycle.WebDocumentComplete(Failed(500));
            ASSERT_GT(host.retryTimer, 0);
            cycle.Stop();
            cycle.RetryTimerTimer(); // a tick already on its way
            break;
        case Where::InsideABox:
            SetPhases(state, {.login = 1});
            bridge.page.url = Game(game::LoginPath);
            host.onLoginMessage = [&] { cycle.Stop(); };
            cycle.WebDocumentComplete();
            break;
        }
        const auto navigations = bridge.navigations.size();
        host.journal.clear();
        host.statuses.clear();
        EXPECT_FALSE(host.transitTimer);
        EXPECT_EQ(host.retryTimer, 0);
        EXPECT_EQ(state.LoginPhase + state.EntryPhase + state.ServicePhase + state.TransitPhase, 0);
        // Whatever still comes: the stopped run's page loads, a late tick.
        cycle.WebDocumentComplete();
        cycle.TransitTimerTimer();
        cycle.WebDocumentComplete();
        EXPECT_EQ(bridge.navigations.size(), navigations);
        EXPECT_TRUE(host.errors.empty());
        EXPECT_EQ(host.Status(), u"") << "nothing of the run says anything after the stop";

        // Start again: the way in from its login page.
        cycle.Begin(tarmaq::bot::WayIn::GameSite);
        EXPECT_EQ(LastNavigation(), Game(game::LoginPath));
        EXPECT_EQ(state.LoginPhase, 1);
    }
}

// ---- working hours -----------------------------------------------------------------------

TEST(WorkHours, TheDecisionForEveryKindOfSpan) {
    const auto at = [](std::u16string_view text) { return *ParseClockTime(text); };
    struct Case {
        std::u16string_view from, to, now;
        bool works;
    } cases[] = {
        {u"08:00", u"23:00", u"07:59", false},
        {u"08:00", u"23:00", u"08:00", true},
        {u"08:00", u"23:00", u"22:59", true},
        {u"08:00", u"23:00", u"23:00", false},
        // Past midnight.
        {u"22:00", u"06:00", u"23:30", true},
        {u"22:00", u"06:00", u"00:00", true},
        {u"22:00", u"06:00", u"05:59", true},
        {u"22:00", u"06:00", u"06:00", false},
        {u"22:00", u"06:00", u"12:00", false},
        {u"22:00", u"06:00", u"21:59", false},
        // Equal times: all day.
        {u"07:00", u"07:00", u"03:00", true},
        {u"00:00", u"00:00", u"23:59", true},
    };
    for (const auto& c : cases) {
        const WorkHours hours{.limited = true, .from = at(c.from), .to = at(c.to)};
        EXPECT_EQ(hours.Allows(at(c.now)), c.works)
            << Utf16ToUtf8(c.from) << "-" << Utf16ToUtf8(c.to) << " at " << Utf16ToUtf8(c.now);
        const WorkHours unlimited{.limited = false, .from = at(c.from), .to = at(c.to)};
        EXPECT_TRUE(unlimited.Allows(at(c.now)));
    }
    for (const auto bad : {u"8:00", u"24:00", u"12:60", u"12-00", u"", u"12:00 ", u"ab:cd"})
        EXPECT_FALSE(ParseClockTime(bad).has_value()) << Utf16ToUtf8(bad);
    EXPECT_EQ(ClockText(at(u"07:05")), u"07:05");
}

TEST_F(LeftChainTest, OutsideTheHoursNoCycleStartsAndTheFirstTickInsideStartsOne) {
    host.hours = {.limited = true, .from = 8 * 60, .to = 23 * 60};
    host.minuteOfDay = 23 * 60 + 30;
    cycle.MainTimerTimer();
    EXPECT_TRUE(bridge.navigations.empty());
    EXPECT_EQ(host.Status(), u"Вне рабочего времени, продолжим в 08:00.");
    EXPECT_EQ(host.trayHint, u"Tarmaq Bot\nВне рабочего времени, продолжим в 08:00.");

    // A chain begun inside the hours is finished: the transit tick still moves it on.
    SetPhases(state, {.transit = 1, .step = 2});
    cycle.TransitTimerTimer();
    EXPECT_EQ(Loaded(Runways({game::RewardAllLink})), Game(u"/runways?action=reward"));

    host.minuteOfDay = 8 * 60;
    state.KeysFound = 3;
    cycle.MainTimerTimer();
    EXPECT_EQ(LastNavigation(), Game(game::RunwaysPath));
    EXPECT_EQ(host.trayHint, u"Tarmaq Bot\nНайдено ключей: 3") << "the keys are told again";
}

// A Start outside the hours has saved and waits: no request before the first main tick
// inside them, which begins the Start's way in and its cycle, by either way in.
TEST_F(LeftChainTest, AStartOutsideTheHoursWaitsForThemBeforeItsWayIn) {
    for (const auto way : {tarmaq::bot::WayIn::GameSite, tarmaq::bot::WayIn::Portal}) {
        SCOPED_TRACE(way == tarmaq::bot::WayIn::Portal ? "portal" : "game site");
        cycle.Stop();
        bridge.navigations.clear();
        host.hours = {.limited = true, .from = 22 * 60, .to = 6 * 60};
        host.minuteOfDay = 12 * 60;
        host.way = way;
        cycle.Begin(way);
        EXPECT_TRUE(bridge.navigations.empty()) << "no way in before the hours";
        EXPECT_EQ(host.Status(), u"Вне рабочего времени, продолжим в 22:00.");
        cycle.MainTimerTimer(); // still outside
        EXPECT_TRUE(bridge.navigations.empty());

        host.minuteOfDay = 22 * 60 + 1;
        cycle.MainTimerTimer();
        ASSERT_EQ(bridge.navigations.size(), 1u);
        EXPECT_EQ(state.LoginPhase, 1) << "the Start's way in, at the first tick inside the hours";
        EXPECT_EQ(state.ServicePhase, 0);
    }
}

// Stopped and started again while a handler of the old run waits: the old handler ends
// there, and the events queued before the stop are gone.
TEST_F(LeftChainTest, AStartDuringTheOldRunsWaitLeavesTheOldRunNothing) {
    host.way = tarmaq::bot::WayIn::GameSite;
    cycle.Begin(tarmaq::bot::WayIn::GameSite);
    SetPhases(state, {.service = 1, .step = 1});
    Page(Runways({}));
    host.onWait = [&](int) {
        host.onWait = nullptr;
        cycle.MainTimerTimer(); // queued behind the handler
        cycle.Stop();
        cycle.Begin(tarmaq::bot::WayIn::GameSite);
    };
    cycle.WebDocumentComplete();
    EXPECT_EQ(LastNavigation(), Game(game::LoginPath)) << "the new run's way in, nothing after it";
    EXPECT_EQ(state.LoginPhase, 1);
    EXPECT_EQ(state.ServicePhase, 0);
    EXPECT_TRUE(host.errors.empty());
}
