// What the bot does when a page fails, the game logs it out, or errors come one after
// another while nobody is at the machine. The pauses are the host's timers: the tests
// fire them by hand.
#include "BotCycle.h"

#include "FakeBridge.h"
#include "Recovery.h"
#include "TestPages.h"
#include "TestSites.h"

#include <gtest/gtest.h>

using namespace tarmaq;
using namespace tarmaq::bot;
using namespace tarmaq::test;
using namespace tarmaq::test::sites;
using Kind = browser::LoadOutcome::Kind;

namespace {

browser::LoadOutcome Load(Kind kind, int status = 200, std::u16string url = Game + u"/runways",
                          std::u16string title = u"Аэропорт") {
    return {.kind = kind,
            .httpStatus = status,
            .url = std::move(url),
            .title = std::move(title),
            .error = {}};
}

struct RecoveryTest : ::testing::Test {
    FakeBridge bridge;
    FakeHost host;
    tarmaq::test::FakeCycle cycle{bridge, host, BotConfig{Portal, u"Playport", Game, PortalGame}};
    BotState& state = cycle.State();

    RecoveryTest() {
        state.BaseUrl = PortalGame;
        bridge.page.body =
            Body({NoCountLine(game::ServiceLabel), NoCountLine(game::DispatcherLabel)});
    }
    void Set(const Phases& p) { SetPhases(state, p); }
    // The game has let the player in: a page of the game came after the way in.
    void InTheGame(BotCycle& c) {
        const BotState kept = c.State();
        c.State() = BotState{};
        c.State().BaseUrl = kept.BaseUrl;
        c.WebDocumentComplete(Load(Kind::Succeeded));
        c.State() = kept;
    }
    void InTheGame() { InTheGame(cycle); }
    // The pending retry pause fires.
    void RetryTick() {
        ASSERT_GT(host.retryTimer, 0) << "no retry pending";
        host.retryTimer = 0;
        cycle.RetryTimerTimer();
    }
};

// ---- every load outcome in every phase -------------------------------------------------

enum class Next { Continue, RetryIn5s, LogInAgain };

struct OutcomeCase {
    const char* name;
    browser::LoadOutcome load;
    std::u16string body =
        Body({NoCountLine(game::ServiceLabel), NoCountLine(game::DispatcherLabel)});
    Next inCycle; // while the service or transit phase runs
    Next inWayIn; // while the way in runs, or with no flag set
};

const OutcomeCase Outcomes[] = {
    {.name = "ok",
     .load = Load(Kind::Succeeded),
     .inCycle = Next::Continue,
     .inWayIn = Next::Continue},
    {.name = "server error 500",
     .load = Load(Kind::Failed, 500),
     .inCycle = Next::RetryIn5s,
     .inWayIn = Next::RetryIn5s},
    {.name = "service unavailable 503",
     .load = Load(Kind::Failed, 503),
     .inCycle = Next::RetryIn5s,
     .inWayIn = Next::RetryIn5s},
    {.name = "too many requests 429",
     .load = Load(Kind::Failed, 429),
     .inCycle = Next::RetryIn5s,
     .inWayIn = Next::RetryIn5s},
    {.name = "dropped connection",
     .load = Load(Kind::Failed, 0),
     .inCycle = Next::RetryIn5s,
     .inWayIn = Next::RetryIn5s},
    {.name = "never completed",
     .load = Load(Kind::NeverCompleted, 0),
     .inCycle = Next::RetryIn5s,
     .inWayIn = Next::RetryIn5s},
    {.name = "renderer gone",
     .load = Load(Kind::RendererGone, 0),
     .inCycle = Next::RetryIn5s,
     .inWayIn = Next::RetryIn5s},
    {.name = "not found 404",
     .load = Load(Kind::Failed, 404),
     .inCycle = Next::Continue,
     .inWayIn = Next::Continue},
    {.name = "portal login page",
     .load = Load(Kind::Succeeded, 200, PortalLogin, u"Вход на портал"),
     .inCycle = Next::LogInAgain,
     .inWayIn = Next::Continue},
    {.name = "403 without the menu",
     .load = Load(Kind::Failed, 403),
     .body = u"<P>Доступ запрещен</P>",
     .inCycle = Next::LogInAgain,
     .inWayIn = Next::Continue},
    {.name = "401 without the menu",
     .load = Load(Kind::Failed, 401),
     .body = u"",
     .inCycle = Next::LogInAgain,
     .inWayIn = Next::Continue},
    {.name = "403 with the menu",
     .load = Load(Kind::Failed, 403),
     .inCycle = Next::Continue,
     .inWayIn = Next::Continue},
};

struct PhaseCase {
    const char* name;
    Phases phases;
    bool inCycle;
};

const PhaseCase PhaseStates[] = {
    {"login", {.login = 1}, false},
    {"entry", {.entry = 1}, false},
    {"idle after the send link", {.step = 6}, false},
    {"service step 1", {.service = 1, .step = 1}, true},
    {"service step 2", {.service = 1, .step = 2}, true},
    {"transit step 2", {.transit = 1, .step = 2}, true},
    {"transit step 4", {.transit = 1, .step = 4}, true},
    {"service and transit after a main tick", {.service = 1, .transit = 1, .step = 1}, true},
};

TEST_F(RecoveryTest, EveryOutcomeInEveryPhase) {
    for (const auto& outcome : Outcomes) {
        for (const auto& phase : PhaseStates) {
            SCOPED_TRACE(std::string(outcome.name) + " during " + phase.name);
            host = FakeHost{};
            bridge.navigations.clear();
            bridge.page = {outcome.load.title, outcome.load.url, outcome.body};
            tarmaq::test::FakeCycle freshCycle{bridge, host,
                                               BotConfig{Portal, u"Playport", Game, PortalGame}};
            BotState& state = freshCycle.State();
            state.BaseUrl = PortalGame;
            state.TargetUrl = PortalGame + u"/dispatcher";
            InTheGame(freshCycle);
            SetPhases(state, phase.phases);
            const bool anyFlag = phase.phases.login + phase.phases.entry + phase.phases.service +
                                     phase.phases.transit >
                                 0;

            freshCycle.WebDocumentComplete(outcome.load);

            switch (phase.inCycle ? outcome.inCycle : outcome.inWayIn) {
            case Next::Continue:
                EXPECT_EQ(host.retryTimer, 0);
                EXPECT_EQ(host.waits.empty(), !anyFlag)
                    << "the page goes to the phase that is on, which waits for it to settle";
                EXPECT_TRUE(bridge.navigations.empty() ||
                            bridge.navigations.back() != PortalLogin || phase.phases.login == 1);
                break;
            case Next::RetryIn5s:
                EXPECT_EQ(host.retryTimer, 5000);
                EXPECT_TRUE(host.waits.empty()) << "a failed page is not handed to the phases";
                EXPECT_TRUE(bridge.navigations.empty());
                EXPECT_EQ(host.Status(),
                          u"Повтор через 5 с (" + FailureReason(outcome.load).words + u")");
                break;
            case Next::LogInAgain:
                EXPECT_EQ(host.retryTimer, 0);
                EXPECT_TRUE(host.waits.empty());
                EXPECT_EQ(bridge.navigations, (std::vector<std::u16string>{PortalLogin}));
                EXPECT_EQ(state.LoginPhase, 1);
                EXPECT_EQ(host.Status(), u"Сессия завершена, авторизуемся заново...");
                break;
            }
        }
    }
}

TEST_F(RecoveryTest, SupersededLoadsAndTheUsersOwnFailedClicksAreNotRetried) {
    Set({.service = 1, .step = 1});
    cycle.WebDocumentComplete(Load(Kind::Superseded));
    EXPECT_TRUE(host.journal.empty()) << "another navigation replaced it: nothing at all";

    auto click = Load(Kind::Failed, 503);
    click.byBot = false;
    cycle.WebDocumentComplete(click);
    EXPECT_EQ(host.retryTimer, 0);
    EXPECT_FALSE(host.waits.empty()) << "handled as any page";
}

// ---- retries -----------------------------------------------------------------------------

// The ways a page of the bot's fails, each tried again on the same ladder.
struct FailingLoad {
    const char* name;
    browser::LoadOutcome load; // how the bridge tells the load ended
    bool withoutBody;          // the load ended well, but the page has no body to read
    std::u16string reason;     // as the status line says it
};

const FailingLoad FailingLoads[] = {
    {"server error", Load(Kind::Failed, 503), false, u"ошибка сервера 503"},
    {"dropped connection", Load(Kind::Failed, 0), false, u"нет связи с сервером"},
    {"never completed", Load(Kind::NeverCompleted, 0), false, u"страница не загрузилась вовремя"},
    {"render process gone", Load(Kind::RendererGone, 0), false, u"процесс страницы завершился"},
    {"a page without a body", Load(Kind::Succeeded), true, u"страница пришла не полностью"},
};

// The pauses of the ladder, each with what the status line says before the next try.
struct Rung {
    int pauseMs;
    std::u16string status;
};

const Rung Ladder[] = {
    {5000, u"Повтор через 5 с"},
    {20000, u"Повтор через 20 с"},
    {60000, u"Повтор через 60 с"},
};

// Where in the cycle the page fails, and the address it had asked for.
struct FailingStep {
    const char* name;
    Phases phases;
    std::u16string target;
};

const FailingStep FailingSteps[] = {
    {"service step 1", {.service = 1, .step = 1}, PortalGame + u"/runways"},
    {"transit step 2", {.transit = 1, .step = 2}, PortalGame + u"/dispatcher"},
};

// However the page fails: tried again after each pause at the same address, then left for
// the main tick; never an error box, and the phase and its step stay as they were.
TEST_F(RecoveryTest, AFailingPageIsTriedThreeTimesThenLeftForTheMainTick) {
    for (const auto& failing : FailingLoads) {
        for (const auto& step : FailingSteps) {
            SCOPED_TRACE(std::string(failing.name) + " during " + step.name);
            host = FakeHost{};
            bridge.navigations.clear();
            bridge.onRead = nullptr;
            if (failing.withoutBody)
                bridge.onRead = [] {
                    throw browser::PageNotLoadedError("window.document.body is null");
                };
            tarmaq::test::FakeCycle freshCycle{bridge, host,
                                               BotConfig{Portal, u"Playport", Game, PortalGame}};
            BotState& state = freshCycle.State();
            state.BaseUrl = PortalGame;
            state.TargetUrl = step.target;
            SetPhases(state, step.phases);
            const auto expectStepKept = [&] {
                EXPECT_EQ(state.ServicePhase, step.phases.service);
                EXPECT_EQ(state.TransitPhase, step.phases.transit);
                EXPECT_EQ(state.Step, step.phases.step) << "the step stays as it was";
                EXPECT_TRUE(host.errors.empty()) << "a failed load, not an error box";
            };

            for (const auto& rung : Ladder) {
                freshCycle.WebDocumentComplete(failing.load);
                ASSERT_EQ(host.retryTimer, rung.pauseMs);
                EXPECT_EQ(host.Status(), rung.status + u" (" + failing.reason + u")");
                expectStepKept();
                host.retryTimer = 0; // the pause ends
                freshCycle.RetryTimerTimer();
                EXPECT_EQ(bridge.navigations.back(), step.target) << "the same address";
            }
            EXPECT_EQ(bridge.navigations.size(), 3u);
            freshCycle.WebDocumentComplete(failing.load);
            EXPECT_EQ(host.retryTimer, 0);
            EXPECT_EQ(host.Status(),
                      u"Ждем следующего цикла: страница не загрузилась (" + failing.reason + u")");
            expectStepKept();
            EXPECT_EQ(host.waits.empty(), !failing.withoutBody)
                << "only a page that came goes to the phase, which waits for it to settle";

            // The main tick starts a cycle, and a failure there is tried again from the first
            // pause.
            freshCycle.MainTimerTimer();
            freshCycle.WebDocumentComplete(failing.load);
            EXPECT_EQ(host.retryTimer, Ladder[0].pauseMs);
        }
    }
}

TEST_F(RecoveryTest, APageThatComesAfterAFailureGoesOnWithTheStep) {
    Set({.transit = 1, .step = 2});
    state.TargetUrl = PortalGame + u"/dispatcher";
    cycle.WebDocumentComplete(Load(Kind::NeverCompleted, 0));
    RetryTick();
    bridge.page.body = Body({LinkLine(game::AllowAllLink, u"/dispatcher?action=allow")});
    cycle.WebDocumentComplete(Load(Kind::Succeeded));
    EXPECT_EQ(bridge.navigations.back(), PortalGame + u"/dispatcher?action=allow");
    EXPECT_TRUE(host.transitTimer);
    // The next failure starts counting again.
    cycle.WebDocumentComplete(Load(Kind::Failed, 500));
    EXPECT_EQ(host.retryTimer, 5000);
}

TEST_F(RecoveryTest, ANewNavigationCancelsThePendingRetry) {
    Set({.transit = 1, .step = 3});
    cycle.WebDocumentComplete(Load(Kind::Failed, 500));
    ASSERT_EQ(host.retryTimer, 5000);
    cycle.MainTimerTimer();
    EXPECT_EQ(host.retryTimer, 0) << "cancelled";
    cycle.RetryTimerTimer(); // a tick that was already on its way
    EXPECT_EQ(bridge.navigations, (std::vector<std::u16string>{PortalGame + u"/runways"}));
}

TEST_F(RecoveryTest, ARetryNeverRunsInsideTheErrorBox) {
    Set({.service = 1, .step = 1});
    state.TargetUrl = PortalGame + u"/runways";
    bridge.page.body = Body({CountLine(game::ServiceLabel, 9)});
    host.serviceThreshold = u"x"; // the check fails: an error box
    host.onError = [&] {
        host.onError = nullptr;
        // While the box is open a load fails, and its retry pause ends.
        cycle.WebDocumentComplete(Load(Kind::Failed, 503));
        RetryTick();
        EXPECT_TRUE(bridge.navigations.empty()) << "nothing navigates inside the box";
    };
    cycle.WebDocumentComplete(Load(Kind::Succeeded));
    EXPECT_EQ(bridge.navigations, (std::vector<std::u16string>{PortalGame + u"/runways"}))
        << "the retry ran once the box was closed";
}

// ---- logged out ------------------------------------------------------------------------

TEST_F(RecoveryTest, PortalLogoutLogsInAgainOncePerMainPeriodAndKeepsTheKeys) {
    state.KeysFound = 3;
    InTheGame();
    Set({.transit = 1, .step = 3});
    host.transitTimer = true;
    const auto loginPage = Load(Kind::Succeeded, 200, PortalLogin, u"Вход на портал");
    cycle.WebDocumentComplete(loginPage);
    EXPECT_EQ(bridge.navigations, (std::vector<std::u16string>{PortalLogin}));
    EXPECT_FALSE(host.transitTimer) << "the wait belonged to the session that ended";
    EXPECT_EQ(host.notifications,
              (std::vector<std::u16string>{u"Сессия завершена, авторизуемся заново..."}))
        << "told once, beside the icon";

    // The login page: the way in runs as at Start and leads back into the cycle.
    bridge.page = {u"Вход на портал", PortalLogin, u""};
    cycle.WebDocumentComplete(loginPage);
    EXPECT_EQ(bridge.navigations.back().rfind(Portal + u"/mysite/?name=pilot&password=", 0), 0u);
    bridge.page = {u"Моя страница", Portal + u"/mysite/", u""};
    cycle.WebDocumentComplete(Load(Kind::Succeeded, 200, Portal + u"/mysite/", u"Моя страница"));
    EXPECT_EQ(bridge.navigations.back(), Portal + u"/app/?r=app/enter&enter=90");
    EXPECT_EQ(state.ServicePhase, 1);
    EXPECT_EQ(state.Step, 1);
    EXPECT_EQ(state.KeysFound, 3);
    bridge.page = {u"Аэропорт", PortalGame + u"/runways", u""};
    cycle.WebDocumentComplete(Load(Kind::Succeeded, 200, PortalGame + u"/runways"));

    // Logged out again within the same main period: left for the main tick.
    bridge.page = {u"Вход на портал", PortalLogin, u""};
    const auto navigations = bridge.navigations.size();
    cycle.WebDocumentComplete(loginPage);
    EXPECT_EQ(bridge.navigations.size(), navigations);
    EXPECT_EQ(state.LoginPhase, 0);
    // The next period may log in again.
    cycle.MainTimerTimer();
    cycle.WebDocumentComplete(loginPage);
    EXPECT_EQ(bridge.navigations.back(), PortalLogin);
    EXPECT_EQ(state.LoginPhase, 1);
}

TEST_F(RecoveryTest, GameSiteLogoutFillsTheFormAndTellsTheUserBesideTheIcon) {
    host.way = tarmaq::bot::WayIn::GameSite;
    state.BaseUrl = Game;
    InTheGame();
    Set({.service = 1, .step = 1});
    cycle.WebDocumentComplete(Load(Kind::Succeeded, 200, GameLogin, u"Аэропорт — вход"));
    EXPECT_EQ(bridge.navigations, (std::vector<std::u16string>{GameLogin}));
    EXPECT_EQ(state.BaseUrl, Game);

    bridge.page = {u"Аэропорт — вход", GameLogin, u""};
    cycle.WebDocumentComplete(Load(Kind::Succeeded, 200, GameLogin, u"Аэропорт — вход"));
    const std::u16string ask = u"Для входа в игру, нажмите кнопку 'Войти' на странице игры.";
    EXPECT_EQ(host.loginMessages, (std::vector<std::u16string>{ask}));
    EXPECT_EQ(host.notifications,
              (std::vector<std::u16string>{u"Сессия завершена, авторизуемся заново..."}))
        << "the login message itself goes beside the icon through the host";
    EXPECT_EQ(bridge.inputs.size(), 2u);
    EXPECT_EQ(state.ServicePhase, 1);
    EXPECT_EQ(state.LoginPhase, 0);
}

// Nothing failed: the user has not pressed "Войти" yet when the main tick comes. The tick
// leaves the page under the form as it is (a reload would empty it), fills the form again
// and asks once more; the bot goes on waiting for the user: no ended session.
TEST_F(RecoveryTest, ALoginStillWaitingForTheUserIsNoEndedSession) {
    host.way = tarmaq::bot::WayIn::GameSite;
    cycle.Begin(tarmaq::bot::WayIn::GameSite);
    bridge.page = {u"Аэропорт — вход", GameLogin, u""};
    cycle.WebDocumentComplete(Load(Kind::Succeeded, 200, GameLogin));
    ASSERT_EQ(host.loginMessages.size(), 1u);
    EXPECT_TRUE(host.notifications.empty()) << "no ended session at Start";
    cycle.MainTimerTimer();
    EXPECT_EQ(host.loginMessages.size(), 2u) << "asked again in the new period";
    EXPECT_EQ(bridge.navigations, (std::vector<std::u16string>{GameLogin})) << "no reload";
    EXPECT_EQ(bridge.inputs.size(), 4u);
    EXPECT_EQ(host.Status(), BotCycle::WaitingForEnterText);
    EXPECT_EQ(host.notifications, (std::vector<std::u16string>{})) << "no ended session";
}

// Through the portal the bot logs in by itself: an entry that led back to the login page
// is a way in that did not get in, tried once more.
TEST_F(RecoveryTest, APortalEntryThatCameBackToTheLoginPageLogsInAgain) {
    cycle.Begin(tarmaq::bot::WayIn::Portal);
    bridge.page = {u"Вход на портал", PortalLogin, u""};
    const auto loginPage = Load(Kind::Succeeded, 200, PortalLogin, u"Вход на портал");
    cycle.WebDocumentComplete(loginPage); // the form: on to the profile
    cycle.WebDocumentComplete(Load(Kind::Succeeded, 200, Portal + u"/mysite/", u"Моя страница"));
    ASSERT_EQ(bridge.navigations.back(), Portal + u"/app/?r=app/enter&enter=90");
    cycle.WebDocumentComplete(loginPage); // the entry came back to the login page
    EXPECT_EQ(bridge.navigations.back(), PortalLogin);
    EXPECT_EQ(state.LoginPhase, 1);
    EXPECT_EQ(host.Status(), u"Вход не удался, авторизуемся заново...");
}

// ---- the way in and the error box ------------------------------------------------------

TEST_F(RecoveryTest, BeginChoosesTheAddressesAndNavigatesOnce) {
    struct Case {
        WayIn way;
        std::u16string base, target;
    };
    for (const auto& c :
         {Case{WayIn::GameSite, Game, GameLogin}, Case{WayIn::Portal, PortalGame, PortalLogin},
          Case{WayIn::None, PortalGame, PortalGame + u"/kept"}}) {
        SCOPED_TRACE(ItemOfWayIn(c.way));
        state = BotState{};
        state.BaseUrl = PortalGame;
        state.TargetUrl = PortalGame + u"/kept";
        bridge.navigations.clear();
        cycle.Begin(c.way);
        EXPECT_EQ(state.BaseUrl, c.base);
        EXPECT_EQ(state.TargetUrl, c.target);
        EXPECT_EQ(state.LoginPhase, 1);
        EXPECT_EQ(bridge.navigations, (std::vector<std::u16string>{c.target}));
    }
}

// Every way in begins as in a fresh browser: what an earlier one left (its cookies above
// all) is forgotten right before its first navigation, and only then.
TEST_F(RecoveryTest, EachWayInForgetsTheEarlierSessionBeforeItsFirstRequest) {
    const auto portalLogin = Load(Kind::Succeeded, 200, PortalLogin, u"Вход на портал");
    const struct {
        const char* name;
        std::function<void(RecoveryTest&)> begins; // after a portal way in that got in
    } cases[] = {
        {"a Start after a Stop, with another login",
         [](RecoveryTest& t) {
             t.cycle.Stop();
             t.host.login = u"nobody";
             t.cycle.Begin(WayIn::Portal);
         }},
        {"a re-login after the game logged the player out",
         [&](RecoveryTest& t) {
             t.cycle.MainTimerTimer();
             t.bridge.page = {u"Вход на портал", PortalLogin, u""};
             t.cycle.WebDocumentComplete(portalLogin);
         }},
        {"a second try after the portal refused the way in",
         [&](RecoveryTest& t) {
             t.cycle.Stop();
             t.cycle.Begin(WayIn::Portal);
             t.bridge.page = {u"Вход на портал", PortalLogin, u""};
             t.cycle.WebDocumentComplete(portalLogin);
             t.cycle.WebDocumentComplete(
                 Load(Kind::Succeeded, 200, Portal + u"/mysite/", u"Моя страница"));
             t.cycle.WebDocumentComplete(portalLogin); // the entry came back to the login
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecoveryTest& t = *this;
        t.bridge = FakeBridge{};
        t.bridge.page.body =
            Body({NoCountLine(game::ServiceLabel), NoCountLine(game::DispatcherLabel)});
        t.cycle.Begin(WayIn::Portal);
        ASSERT_EQ(t.bridge.forgottenBeforeNavigation, (std::vector<std::size_t>{0}));
        // The way in gets in, and a cycle runs: nothing is forgotten on the way.
        t.bridge.page = {u"Вход на портал", PortalLogin, u""};
        t.cycle.WebDocumentComplete(portalLogin);
        t.cycle.WebDocumentComplete(
            Load(Kind::Succeeded, 200, Portal + u"/mysite/", u"Моя страница"));
        t.bridge.page = {
            u"Аэропорт", PortalGame + u"/runways",
            Body({NoCountLine(game::ServiceLabel), NoCountLine(game::DispatcherLabel)})};
        t.cycle.WebDocumentComplete(Load(Kind::Succeeded, 200, PortalGame + u"/runways"));
        ASSERT_EQ(t.bridge.sessionsForgotten, 1);

        c.begins(t);
        ASSERT_GE(t.bridge.sessionsForgotten, 2);
        const std::size_t at = t.bridge.forgottenBeforeNavigation.back();
        ASSERT_LT(at, t.bridge.navigations.size());
        EXPECT_EQ(t.bridge.navigations[at], PortalLogin) << "forgotten right before the login page";
        EXPECT_EQ(t.bridge.navigations.size(), at + 1);
    }
}

// The way in and the login the reports name are those the way in under way began with;
// what the controls say meanwhile counts from the next way in on.
TEST_F(RecoveryTest, TheWayInUnderWayIsTheOneItBeganWith) {
    struct Heard : BotListener {
        std::vector<WayIn> cycles;
        std::vector<std::pair<WayIn, std::u16string>> waysIn;
        void CycleBegun(CycleStart, WayIn way) override { cycles.push_back(way); }
        void WayInBegun(WayIn way, const std::u16string& login) override {
            waysIn.emplace_back(way, login);
        }
    } heard;
    cycle.AddListener(heard);
    cycle.Begin(WayIn::Portal);
    host.way = WayIn::GameSite; // "Через Tarmaq Airport" clicked while the bot runs
    host.login = u"nobody";
    cycle.MainTimerTimer();
    EXPECT_EQ(heard.cycles, (std::vector<WayIn>{WayIn::Portal, WayIn::Portal}));
    EXPECT_EQ(cycle.WayUnderWay(), WayIn::Portal);
    EXPECT_EQ(cycle.LoginUnderWay(), u"pilot");
    EXPECT_EQ(heard.waysIn,
              (std::vector<std::pair<WayIn, std::u16string>>{{WayIn::Portal, u"pilot"}}));

    // The next way in (the Start) takes them as they are then.
    cycle.Stop();
    cycle.Begin(host.way);
    EXPECT_EQ(cycle.WayUnderWay(), WayIn::GameSite);
    EXPECT_EQ(heard.waysIn.back(), (std::pair<WayIn, std::u16string>{WayIn::GameSite, u"nobody"}));
}

TEST_F(RecoveryTest, ErrorsWhileTheBoxIsOpenGoToTheLogOnly) {
    Set({.service = 1, .step = 1});
    bridge.page.body = Body({CountLine(game::ServiceLabel, 9)});
    host.serviceThreshold = u"x";
    int nested = 0;
    host.onError = [&] {
        if (nested++ < 3)
            cycle.WebDocumentComplete(Load(Kind::Succeeded)); // fails the same way, inside the box
    };
    cycle.WebDocumentComplete(Load(Kind::Succeeded));
    EXPECT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.reportedErrors.size(), 1u) << "the one that came while the box was open";
    // Once the box is closed, nothing pops up for what happened meanwhile; a later error
    // opens a box again.
    cycle.WebDocumentComplete(Load(Kind::Succeeded));
    EXPECT_EQ(host.errors.size(), 2u);
}

} // namespace
