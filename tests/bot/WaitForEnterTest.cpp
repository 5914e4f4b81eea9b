// On the game's own site the player presses "Войти" on the form the bot filled. Until then
// the bot waits: a main tick never reloads the page under the form (which would empty it)
// nor queues behind the box; it fills the form again where it stands and asks again, once
// a main period at most.
#include "BotCycle.h"

#include "FakeBridge.h"
#include "TestPages.h"
#include "TestSites.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tarmaq;
using namespace tarmaq::bot;
using namespace tarmaq::test;
using namespace tarmaq::test::sites;
using Kind = browser::LoadOutcome::Kind;

namespace {

const std::u16string Ask = u"Для входа в игру, нажмите кнопку 'Войти' на странице игры.";

browser::LoadOutcome Load(std::u16string url, bool byBot = true) {
    return {.kind = Kind::Succeeded,
            .httpStatus = 200,
            .byBot = byBot,
            .url = std::move(url),
            .title = u"Аэропорт",
            .error = {}};
}

// The bot with a scripted browser and window, on the game's own site.
struct Rig : BotListener {
    FakeBridge bridge;
    FakeHost host;
    tarmaq::test::FakeCycle cycle{bridge, host, BotConfig{Portal, u"Playport", Game, PortalGame}};
    int waitingTold = 0;
    int ticksBegun = 0; // cycles begun by a main tick

    Rig() {
        host.way = WayIn::GameSite;
        cycle.AddListener(*this);
    }
    void WaitingForLogin() override { ++waitingTold; }
    void CycleBegun(CycleStart how, WayIn) override { ticksBegun += how == CycleStart::MainTick; }

    // The Start: the game's login page comes and the form is filled for the player.
    void StartAndFillTheForm() {
        cycle.Begin(WayIn::GameSite);
        ShowLoginForm();
        ASSERT_EQ(host.loginMessages.size(), 1u);
    }
    void ShowLoginForm(bool byBot = true) {
        bridge.page = {u"Аэропорт — вход", GameLogin, u"<FORM></FORM>"};
        cycle.WebDocumentComplete(Load(GameLogin, byBot));
    }
    // The player's "Войти" let them in: the game's runways page.
    void PlayerGoesIn() {
        bridge.page = {u"Аэропорт", Game + u"/runways",
                       Body({NoCountLine(game::ServiceLabel), NoCountLine(game::DispatcherLabel)})};
        cycle.WebDocumentComplete(Load(Game + u"/runways", false));
    }
    long Dropped() const {
        return std::count(host.notes.begin(), host.notes.end(),
                          std::u16string(BotCycle::TickDroppedText));
    }
    std::pair<std::u16string, std::u16string> LastInput() const { return bridge.inputs.back(); }
};

struct WaitForEnterTest : ::testing::Test, Rig {};

} // namespace

// The player closed the box and went away: each later period's tick fills the form again
// on the page as it stands, with the login and password as they are now, and asks again.
TEST_F(WaitForEnterTest, EachMainTickFillsTheFormWhereItStandsAndAsksAgain) {
    StartAndFillTheForm();
    const auto navigations = bridge.navigations;
    for (int period = 1; period <= 3; ++period) {
        SCOPED_TRACE(period);
        host.password = u"mended" + std::u16string(1, char16_t(u'0' + period));
        const auto inputs = bridge.inputs.size();
        cycle.MainTimerTimer();
        EXPECT_EQ(bridge.navigations, navigations) << "no load empties the form";
        ASSERT_EQ(bridge.inputs.size(), inputs + 2);
        EXPECT_EQ(LastInput(),
                  (std::pair<std::u16string, std::u16string>{u"password", host.password}));
        EXPECT_EQ(host.loginMessages.size(), std::size_t(1 + period));
        EXPECT_EQ(host.loginMessages.back(), Ask);
        EXPECT_EQ(host.Status(), BotCycle::WaitingForEnterText);
        EXPECT_EQ(ticksBegun, period) << "the period's cycle is the journal's";
        EXPECT_EQ(waitingTold, 1 + period);
        EXPECT_TRUE(cycle.WaitingForEnter());
    }
    EXPECT_EQ(Dropped(), 0);

    // "Войти" at last: the cycle goes on from its first page, and the next tick is a cycle.
    PlayerGoesIn();
    EXPECT_FALSE(cycle.WaitingForEnter());
    cycle.MainTimerTimer();
    EXPECT_EQ(bridge.navigations.back(), Game + u"/runways");
    EXPECT_EQ(host.loginMessages.size(), 4u);
}

// Ticks that come while the bot is inside its handling of the form (the settle before the
// fill, the box itself) are said once each and dropped: none fires once the box is closed.
TEST_F(WaitForEnterTest, TicksDuringTheFillOrTheBoxAreDroppedNotQueued) {
    const struct {
        const char* when;
        bool duringTheWait; // otherwise while the box is open
    } cases[] = {{"during the wait before the fill", true}, {"while the box is open", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        Rig t;
        t.cycle.Begin(WayIn::GameSite);
        bool ticked = false;
        const auto threeTicks = [&] {
            if (std::exchange(ticked, true))
                return;
            for (int tick = 0; tick < 3; ++tick)
                t.cycle.MainTimerTimer();
        };
        if (c.duringTheWait)
            t.host.onWait = [&](int ms) {
                if (ms == BotCycle::GameLoginWaitMs)
                    threeTicks();
            };
        else
            t.host.onLoginMessage = threeTicks;
        t.ShowLoginForm();
        EXPECT_TRUE(ticked);
        EXPECT_EQ(t.bridge.navigations, (std::vector<std::u16string>{GameLogin}));
        EXPECT_EQ(t.host.loginMessages.size(), 1u);
        EXPECT_EQ(t.Dropped(), 3);
        EXPECT_EQ(t.ticksBegun, 0) << "no empty cycles";
        EXPECT_EQ(t.bridge.inputs.size(), 2u);

        // The next period's tick asks again, on the same page.
        t.cycle.MainTimerTimer();
        EXPECT_EQ(t.bridge.navigations.size(), 1u);
        EXPECT_EQ(t.host.loginMessages.size(), 2u);
    }
}

// The game ended the session twice in one main period: the re-login asked already, so the
// second login form a page of the bot's came to is filled and said, with no second box;
// the next period asks again. Before, the form stayed empty and nothing was said at all.
TEST_F(WaitForEnterTest, ALoginFormOnABotPageIsFilledAndAskedAboutOnceAPeriod) {
    StartAndFillTheForm();
    PlayerGoesIn();
    cycle.MainTimerTimer(); // a cycle in the game
    ShowLoginForm();        // its runways page: the session ended, logged in again
    ASSERT_EQ(bridge.navigations.back(), GameLogin);
    ShowLoginForm();
    ASSERT_EQ(host.loginMessages.size(), 2u);
    PlayerGoesIn();

    // Again within the same period: a page of the cycle's shows the form.
    cycle.State().ServicePhase = 1;
    SetStep(cycle.State(), Step::FirstPage);
    const auto navigations = bridge.navigations.size();
    const auto inputs = bridge.inputs.size();
    const auto told = waitingTold;
    ShowLoginForm();
    EXPECT_EQ(bridge.navigations.size(), navigations);
    EXPECT_EQ(bridge.inputs.size(), inputs + 2) << "filled for the player";
    EXPECT_EQ(host.loginMessages.size(), 2u) << "asked already in this period";
    EXPECT_EQ(host.Status(), BotCycle::WaitingForEnterText);
    EXPECT_EQ(waitingTold, told + 1);
    EXPECT_TRUE(cycle.WaitingForEnter());

    cycle.MainTimerTimer();
    EXPECT_EQ(bridge.navigations.size(), navigations);
    EXPECT_EQ(host.loginMessages.size(), 3u);
}

// The game ended the session in the period of the Start's ask: the re-login is a way in of
// its own, and asks the player again at once.
TEST_F(WaitForEnterTest, AReloginAsksAgainInThePeriodOfTheAskBefore) {
    StartAndFillTheForm();
    PlayerGoesIn();
    cycle.State().ServicePhase = 1;
    SetStep(cycle.State(), Step::FirstPage);
    ShowLoginForm(); // a page of the cycle's: logged out, logged in again
    ASSERT_EQ(bridge.navigations.back(), GameLogin);
    ShowLoginForm();
    EXPECT_EQ(host.loginMessages.size(), 2u);
    EXPECT_EQ(host.loginMessages.back(), Ask);
}

// Through the portal the bot logs in by itself: nothing of this applies there.
TEST_F(WaitForEnterTest, ThePortalsWayNeverWaitsForThePlayer) {
    host.way = WayIn::Portal;
    cycle.Begin(WayIn::Portal);
    bridge.page = {u"Вход на портал", PortalLogin, u""};
    cycle.WebDocumentComplete(Load(PortalLogin));
    EXPECT_FALSE(cycle.WaitingForEnter());
    EXPECT_TRUE(host.loginMessages.empty());
    EXPECT_EQ(waitingTold, 0);
}
