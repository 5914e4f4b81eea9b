// A way in the game refuses: a wrong login or password, an entry the portal turns down.
// Tried once more, and after two refusals in a row the bot stops and says why; a page
// that failed to load is no refusal, and neither is a way in that the game let through.
#include "BotCycle.h"

#include "FakeBridge.h"
#include "TestPages.h"
#include "TestSites.h"

#include <gtest/gtest.h>

using namespace tarmaq;
using namespace tarmaq::bot;
using namespace tarmaq::test;
using namespace tarmaq::test::sites;
using Kind = browser::LoadOutcome::Kind;

namespace {

const std::u16string Refused = u"Неверный логин или пароль. Бот остановлен.";

// A page as the browser shows it and as its load ended.
struct Shown {
    FakePage page;
    browser::LoadOutcome load;
};

Shown PageOf(std::u16string url, std::u16string title, std::u16string body = u"", int status = 200,
             Kind kind = Kind::Succeeded, bool byBot = true) {
    return {{title, url, body},
            {.kind = kind,
             .httpStatus = status,
             .byBot = byBot,
             .url = url,
             .title = title,
             .error = {}}};
}

const std::u16string Menu =
    Body({NoCountLine(game::ServiceLabel), NoCountLine(game::DispatcherLabel)});
Shown PortalLoginPage() {
    return PageOf(PortalLogin, u"Вход на портал");
}
Shown Runways(const std::u16string& site) {
    return PageOf(site + u"/runways", u"Аэропорт", Menu);
}

// What the way in leads to after the portal's login form and profile page.
enum class After {
    Game,             // the game's runways page: let in
    PortalLoginAgain, // a wrong login or password: the portal's login page again
    GameRefusal,      // the game's 403 without its menu: the entry refused
    GameLogin,        // the game sends a stranger to its own login page (the session ended)
    PortalErrorPage,  // an error page of the portal's
    ServerError,      // a 500: the page failed to load
    Dropped,          // a dropped connection: the page failed to load
};

Shown AfterEntry(After after) {
    switch (after) {
    case After::Game:
        return Runways(PortalGame);
    case After::PortalLoginAgain:
        return PortalLoginPage();
    case After::GameRefusal:
        return PageOf(PortalGame + u"/runways", u"Ошибка", u"<P>Доступ запрещен</P>", 403,
                      Kind::Failed);
    case After::GameLogin:
        return PageOf(PortalGame + u"/login", u"Аэропорт — вход");
    case After::PortalErrorPage:
        return PageOf(Portal + u"/app/", u"Ошибка", u"<P>Игра недоступна</P>", 404, Kind::Failed);
    case After::ServerError:
        return PageOf(PortalEnter, u"", u"", 500, Kind::Failed);
    case After::Dropped:
        return PageOf(PortalEnter, u"", u"", 0, Kind::Failed);
    }
    return {};
}

// The bot with a scripted browser and window; the window stops the bot as its "Стоп" does.
struct Rig : BotListener {
    FakeBridge bridge;
    FakeHost host;
    tarmaq::test::FakeCycle cycle{bridge, host, BotConfig{Portal, u"Playport", Game, PortalGame}};
    BotState& state = cycle.State();
    int refusedTold = 0; // what the listeners heard

    Rig() {
        host.onRefusedLogin = [this] { cycle.Stop(); };
        cycle.AddListener(*this);
    }
    void LoginRefused() override { ++refusedTold; }

    void Show(const Shown& shown) {
        bridge.page = shown.page;
        cycle.WebDocumentComplete(shown.load);
    }
    int ProfileRequests() const {
        int n = 0;
        for (const auto& url : bridge.navigations)
            n += url.rfind(Portal + u"/mysite/", 0) == 0;
        return n;
    }
    // The pages a way in through the portal loads, from its login form to what the entry
    // leads to; a failed load is tried again once its pause is over, and then lets in.
    void PortalWayIn(After after) {
        ASSERT_EQ(bridge.navigations.back(), PortalLogin);
        Show(PortalLoginPage()); // the form filled: on to the profile
        ASSERT_EQ(bridge.navigations.back().rfind(Portal + u"/mysite/", 0), 0u);
        Show(PageOf(Portal + u"/mysite/", u"Моя страница"));
        ASSERT_EQ(bridge.navigations.back(), PortalEnter);
        Show(AfterEntry(after));
        if (after == After::ServerError || after == After::Dropped) {
            ASSERT_EQ(host.retryTimer, 5000) << "a failed page is tried again";
            host.retryTimer = 0;
            cycle.RetryTimerTimer();
            Show(AfterEntry(After::Game));
        }
    }
};

struct RefusedLoginTest : ::testing::Test, Rig {};

TEST(RefusedLogin, PortalWaysInInARow) {
    struct Case {
        const char* name;
        std::vector<After> ways; // what each way in led to, the first at Start
        bool stops;
    };
    const Case cases[] = {
        {"a wrong password", {After::PortalLoginAgain, After::PortalLoginAgain}, true},
        {"the entry refused by the game", {After::GameRefusal, After::GameRefusal}, true},
        {"the game's own login page twice", {After::GameLogin, After::GameLogin}, true},
        {"an error page of the portal's", {After::PortalErrorPage, After::PortalLoginAgain}, true},
        {"an expiry right after the login, then in", {After::GameLogin, After::Game}, false},
        {"a refusal, then in", {After::PortalLoginAgain, After::Game}, false},
        {"a 500 on the entry", {After::ServerError}, false},
        {"a dropped entry", {After::Dropped}, false},
        {"in at once", {After::Game}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.cycle.Begin(tarmaq::bot::WayIn::Portal);
        for (const auto after : c.ways)
            rig.PortalWayIn(after);
        EXPECT_EQ(rig.ProfileRequests(), int(c.ways.size()))
            << "one profile request a way in, no more";
        if (c.stops) {
            EXPECT_EQ(rig.host.refusedLogins, (std::vector<std::u16string>{Refused}));
            EXPECT_EQ(rig.refusedTold, 1);
            EXPECT_TRUE(rig.cycle.Stopped());
            // Nothing is tried again until "Старт": a main tick of the old run does nothing.
            const auto navigations = rig.bridge.navigations.size();
            rig.cycle.MainTimerTimer();
            EXPECT_EQ(rig.bridge.navigations.size(), navigations);
        } else {
            EXPECT_TRUE(rig.host.refusedLogins.empty());
            EXPECT_EQ(rig.refusedTold, 0);
            EXPECT_FALSE(rig.cycle.Stopped());
            EXPECT_EQ(rig.host.Status(), u"5 транзита(ов) еще не доступны...")
                << "in the game, the cycle reads its menu";
        }
    }
}

// A 500 on the profile request is retried, and the way in then goes on.
TEST_F(RefusedLoginTest, AServerErrorOnTheProfileIsNoRefusal) {
    cycle.Begin(tarmaq::bot::WayIn::Portal);
    Show(PortalLoginPage());
    const auto profile = bridge.navigations.back();
    Show(PageOf(profile, u"", u"", 500, Kind::Failed));
    ASSERT_EQ(host.retryTimer, 5000);
    cycle.RetryTimerTimer();
    EXPECT_EQ(bridge.navigations.back(), profile);
    Show(PageOf(Portal + u"/mysite/", u"Моя страница"));
    Show(Runways(PortalGame));
    EXPECT_TRUE(host.refusedLogins.empty());
    EXPECT_EQ(state.LoginPhase, 0);
}

// A session the game ends later is a re-login as before; if that way in is refused, it is
// tried once more at once, and a second refusal stops the bot.
TEST_F(RefusedLoginTest, ARefusedReloginIsTriedOnceMoreThenStops) {
    cycle.Begin(tarmaq::bot::WayIn::Portal);
    PortalWayIn(After::Game);
    cycle.MainTimerTimer();
    Show(PortalLoginPage()); // the session ended: the period's re-login
    ASSERT_EQ(host.Status(), u"Сессия завершена, авторизуемся заново...");
    PortalWayIn(After::PortalLoginAgain);
    EXPECT_TRUE(host.refusedLogins.empty()) << "one refusal is tried once more";
    EXPECT_EQ(host.Status(), u"Вход не удался, авторизуемся заново...");
    PortalWayIn(After::PortalLoginAgain);
    EXPECT_EQ(host.refusedLogins, (std::vector<std::u16string>{Refused}));
    EXPECT_EQ(ProfileRequests(), 3);
}

// An entry that never loads (the game is down) was no refusal, however long it lasts: the
// main tick then finds no session, and that is an ended session, logged in again.
TEST_F(RefusedLoginTest, AnEntryThatNeverLoadsIsNoRefusal) {
    cycle.Begin(tarmaq::bot::WayIn::Portal);
    for (int period = 0; period < 3; ++period) {
        SCOPED_TRACE(period);
        Show(PortalLoginPage());
        Show(PageOf(Portal + u"/mysite/", u"Моя страница"));
        ASSERT_EQ(bridge.navigations.back(), PortalEnter);
        for (int attempt = 0; attempt <= 3; ++attempt) {
            Show(AfterEntry(After::ServerError));
            if (host.retryTimer > 0) {
                host.retryTimer = 0;
                cycle.RetryTimerTimer();
            }
        }
        ASSERT_EQ(host.retryTimer, 0) << "left for the main tick";
        cycle.MainTimerTimer();
        Show(PortalLoginPage()); // no session
        EXPECT_EQ(host.Status(), u"Сессия завершена, авторизуемся заново...");
        EXPECT_EQ(bridge.navigations.back(), PortalLogin);
    }
    EXPECT_TRUE(host.refusedLogins.empty());
    PortalWayIn(After::Game);
    EXPECT_FALSE(cycle.Stopped());
}

// The game's own site: the user presses "Войти", and the game shows its form again.
TEST_F(RefusedLoginTest, GameSiteFormAgainAfterVoitiIsFilledOnceMoreThenStops) {
    host.way = tarmaq::bot::WayIn::GameSite;
    cycle.Begin(tarmaq::bot::WayIn::GameSite);
    Show(PageOf(GameLogin, u"Аэропорт — вход"));
    ASSERT_EQ(host.loginMessages.size(), 1u);
    const auto userSentTheForm = [&] {
        auto again = PageOf(GameLogin, u"Аэропорт — вход", u"<P>Неверный логин или пароль.</P>");
        again.load.byBot = false; // the user's own "Войти"
        return again;
    };
    const auto navigations = bridge.navigations.size();
    host.password = u"mended";
    Show(userSentTheForm());
    EXPECT_EQ(bridge.navigations.size(), navigations)
        << "filled where it stands, with the game's words";
    EXPECT_EQ(host.loginMessages.size(), 2u) << "the user is asked once more";
    EXPECT_EQ(bridge.inputs.back(),
              (std::pair<std::u16string, std::u16string>{u"password", u"mended"}))
        << "with the password as it is now";
    EXPECT_TRUE(host.refusedLogins.empty());

    Show(userSentTheForm());
    EXPECT_EQ(host.refusedLogins, (std::vector<std::u16string>{Refused}));
    EXPECT_EQ(host.loginMessages.size(), 2u);
    EXPECT_TRUE(cycle.Stopped());
}

// Main ticks while the user is still asked to press "Войти" leave the form the bot filled
// on the page (filled again, the user asked again): what the user then sends is the bot's
// form, and the game's refusal of it counts as the first refusal, not as none.
TEST_F(RefusedLoginTest, GameSiteFormLeftThroughMainTicksIsStillTheBotsForm) {
    host.way = tarmaq::bot::WayIn::GameSite;
    cycle.Begin(tarmaq::bot::WayIn::GameSite);
    Show(PageOf(GameLogin, u"Аэропорт — вход"));
    for (int tick = 0; tick < 3; ++tick)
        cycle.MainTimerTimer();
    EXPECT_EQ(bridge.navigations, (std::vector<std::u16string>{GameLogin}));
    EXPECT_EQ(host.loginMessages.size(), 4u) << "once at Start, once each period";
    auto again = PageOf(GameLogin, u"Аэропорт — вход", u"<P>Неверный логин или пароль.</P>");
    again.load.byBot = false;
    Show(again);
    EXPECT_TRUE(host.refusedLogins.empty()) << "one refusal: asked once more";
    EXPECT_EQ(host.loginMessages.size(), 5u);
    Show(again);
    EXPECT_EQ(host.refusedLogins, (std::vector<std::u16string>{Refused}));
}

TEST_F(RefusedLoginTest, GameSiteRefusalThenTheGameLetsTheUserIn) {
    host.way = tarmaq::bot::WayIn::GameSite;
    cycle.Begin(tarmaq::bot::WayIn::GameSite);
    Show(PageOf(GameLogin, u"Аэропорт — вход"));
    auto again = PageOf(GameLogin, u"Аэропорт — вход");
    again.load.byBot = false;
    Show(again);
    auto in = Runways(Game);
    in.load.byBot = false;
    Show(in);
    EXPECT_EQ(host.Status(), u"5 транзита(ов) еще не доступны...");
    // A later session that ends is a re-login as before, not a second refusal.
    state.ServicePhase = 1;
    state.Step = 1;
    Show(PageOf(GameLogin, u"Аэропорт — вход"));
    EXPECT_EQ(host.Status(), u"Сессия завершена, авторизуемся заново...");
    EXPECT_TRUE(host.refusedLogins.empty());
}

} // namespace
