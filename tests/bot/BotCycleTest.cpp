/*
 * Drives the bot's page and timer handlers against a fake browser and a fake host, and pins down
 * what a single event may do. A test puts a page into the bridge, sets the phase flags and the
 * step, raises a document-complete or timer event, then checks the recorded navigations, waits,
 * status texts and the state left behind. Login, entry, service and transit run in that order and
 * share one step number, so the value one leaves decides what the next looks for. A phase may hand
 * over within the same event, but once an earlier phase has opened an address the later ones wait
 * for the next page. The bridge keeps its page after a navigation, so a test supplies each new
 * page itself.
 */
#include "BotCycle.h"

#include "Address.h"
#include "FakeBridge.h"
#include "TestPages.h"
#include "Utf8.h"

#include <gtest/gtest.h>

using namespace tarmaq::bot;
using tarmaq::text::Utf16ToUtf8;
using namespace tarmaq::test;

namespace {

const std::u16string Base = u"http://game.test";
const std::u16string Portal = u"http://portal.test";

struct CycleTest : ::testing::Test {
    FakeBridge bridge;
    FakeHost host;
    // Must stay below bridge and host and above state: members are initialised in declaration
    // order, the cycle is built from the two fakes, and state refers into the cycle.
    tarmaq::test::FakeCycle cycle{bridge, host, BotConfig{Portal, u"Playport", Base, Base}};
    BotState& state = cycle.State();

    CycleTest() { state.BaseUrl = Base; }

    // Replaces the title as well as the body and address. The fixed title has no login marker, so
    // tests of the portal login set bridge.page.title directly instead.
    void Page(std::u16string body, std::u16string url = u"http://game.test/runways") {
        bridge.page = {u"Аэропорт", std::move(url), std::move(body)};
    }
    // Flags left out of the braces have to end up at 0. The table tests depend on it: the "below"
    // row of the service table leaves TransitPhase at 1, and the row after it expects 0.
    void Set(const Phases& p) { SetPhases(state, p); }
    // An address of the game's, on the game site's way in.
    static std::u16string Game(std::u16string_view path) { return Base + std::u16string(path); }
    // An empty string stands for no navigation, which lets the tables compare it with a row whose
    // navigation is left empty. It looks at the whole recorded list, so an earlier navigation
    // still shows unless the test clears the list.
    std::u16string LastNavigation() const {
        return bridge.navigations.empty() ? u"" : bridge.navigations.back();
    }
};

} // namespace

// ---- the dispatch ----------------------------------------------------------------------

TEST_F(CycleTest, NoFlagMeansNothingAtAll) {
    // The count of 9 is high enough to open the service page if the service phase ran, so an empty
    // navigation list shows that the flags, not the page or the step, decide whether a handler
    // does anything.
    Page(Body({CountLine(game::ServiceLabel, 9)}));
    state.Step = 4;
    cycle.WebDocumentComplete();
    EXPECT_TRUE(host.journal.empty());
    EXPECT_TRUE(bridge.navigations.empty());
    EXPECT_EQ(state.Step, 4);
}

TEST_F(CycleTest, GameSiteWithoutLoginPageRunsThreePhasesInOneEvent) {
    host.way = tarmaq::bot::WayIn::GameSite;
    Set({.login = 1});
    // The address is not the login page, so login passes straight to service. Service finds its
    // label without a count and hands over to transit, which also finds no count and gives up.
    // Each phase waits 800 first, hence three waits and no navigation.
    Page(Body({NoCountLine(game::ServiceLabel), NoCountLine(game::DispatcherLabel)}));
    cycle.WebDocumentComplete();
    EXPECT_EQ(host.waits, (std::vector<int>{800, 800, 800}));
    EXPECT_TRUE(bridge.navigations.empty());
    EXPECT_EQ(host.Status(), u"5 транзита(ов) еще не доступны...");
    // The flags are 0 or 1, so a sum of 0 proves that each one is cleared.
    EXPECT_EQ(state.LoginPhase + state.ServicePhase + state.TransitPhase, 0);
}

TEST_F(CycleTest, PortalWithoutLoginTitleRunsLoginAndEntry) {
    Set({.login = 1});
    // A title without the login marker means the user is already logged in: login fills in nothing
    // and lets entry run in the same event. Entry then arms service at step 1 for the page it has
    // opened, so there are two waits and not three.
    bridge.page.title = u"Профиль";
    cycle.WebDocumentComplete();
    EXPECT_EQ(host.waits, (std::vector<int>{800, 800}));
    EXPECT_TRUE(bridge.inputs.empty());
    EXPECT_EQ(bridge.navigations,
              (std::vector<std::u16string>{Portal + u"/app/?r=app/enter&enter=90"}));
    EXPECT_EQ(state.TargetUrl, bridge.navigations.back());
    EXPECT_EQ(host.Status(), u"Переходим в игру...");
    EXPECT_EQ(state.EntryPhase, 0);
    EXPECT_EQ(state.ServicePhase, 1);
    EXPECT_EQ(state.Step, 1);
}

TEST_F(CycleTest, EntryAlwaysEndsTheEvent) {
    Set({.entry = 1, .service = 1, .transit = 1, .step = 1});
    // With service at step 1 this count would open the service page, giving a second wait and a
    // second navigation. One of each proves that entry stops the event even when later flags are
    // already set.
    Page(Body({CountLine(game::ServiceLabel, 9)}));
    cycle.WebDocumentComplete();
    EXPECT_EQ(host.waits.size(), 1u);
    EXPECT_EQ(bridge.navigations.size(), 1u);
    EXPECT_EQ(state.TransitPhase, 1);
}

TEST_F(CycleTest, ServiceStepThreeStillWaitsThenTransitRuns) {
    // Step 3 belongs to transit only. Service still spends its wait because its flag is set, finds
    // no step of its own and leaves the flag alone; transit then follows the reward link and moves
    // the shared step to 4.
    Set({.service = 1, .transit = 1, .step = 3});
    Page(Body({LinkLine(game::RewardAllLink, u"/runways?action=reward")}));
    cycle.WebDocumentComplete();
    EXPECT_EQ(host.waits, (std::vector<int>{800, 800}));
    EXPECT_EQ(LastNavigation(), Base + u"/runways?action=reward");
    EXPECT_EQ(state.Step, 4);
    EXPECT_EQ(state.ServicePhase, 1); // nothing in the service phase matched step 3
}

TEST_F(CycleTest, ErrorEndsTheEventKeepsTheStateAndIsReportedOnceAfterIt) {
    Set({.service = 1, .step = 1});
    Page(Body({CountLine(game::ServiceLabel, 9)}));
    // An empty threshold cannot be converted to a number. The status is written before the
    // conversion and the flags change only after it, so the failure leaves the checking text on
    // show and the same step ready for a retry.
    host.serviceThreshold = u"";
    cycle.WebDocumentComplete();
    ASSERT_EQ(host.errors.size(), 1u);
    // The message quotes the text that failed to convert, and for an empty threshold that is a
    // pair of quotes with nothing between them.
    EXPECT_NE(host.errors[0].find("''"), std::string::npos) << host.errors[0];
    EXPECT_EQ(host.journal.back().rfind("error", 0), 0u); // after everything the handler did
    EXPECT_EQ(state.ServicePhase, 1);
    EXPECT_EQ(state.Step, 1);
    EXPECT_EQ(host.Status(), u"Проверяем наличие прибыли сервиса...");
    EXPECT_TRUE(bridge.navigations.empty());

    // The next event goes on from there.
    host.serviceThreshold = u"5";
    cycle.WebDocumentComplete();
    EXPECT_EQ(LastNavigation(), Game(game::ServicePath));
    EXPECT_EQ(state.Step, 2);
}

TEST_F(CycleTest, EventsDuringAWaitOrAReadAreHandledAfterInOrder) {
    Set({.service = 1, .step = 1});
    Page(Body({CountLine(game::ServiceLabel, 9)}));
    int nested = 0;
    host.onWait = [&](int) {
        // Only the first wait raises extra events. The queued document event waits too, and
        // without the counter it would queue another pair every time.
        if (nested++ == 0) {
            cycle.MainTimerTimer();      // a tick during the settle wait
            cycle.WebDocumentComplete(); // and a page load after it
            EXPECT_TRUE(bridge.navigations.empty()) << "handled inside the wait";
        }
    };
    bridge.onRead = [&] { EXPECT_TRUE(cycle.Busy()); };
    cycle.WebDocumentComplete();
    // First the service check of the first event, then the tick's runways page, then the
    // second event's service check (Step 1 again after the tick).
    ASSERT_EQ(bridge.navigations.size(), 3u);
    EXPECT_EQ(bridge.navigations[0], Game(game::ServicePath));
    EXPECT_EQ(bridge.navigations[1], Game(game::RunwaysPath));
    EXPECT_EQ(bridge.navigations[2], Game(game::ServicePath));
    EXPECT_FALSE(cycle.Busy());
}

TEST_F(CycleTest, EventsDuringTheErrorBoxRunInsideIt) {
    Set({.service = 1, .step = 1});
    Page(Body({CountLine(game::ServiceLabel, 9)}));
    // Unlike a wait, the error box is shown after the failed handler has finished, so an event
    // raised from it runs at once and is not queued. The threshold is repaired inside the
    // callback, which is why one error and one navigation are expected.
    host.serviceThreshold = u"x";
    host.onError = [&] {
        host.onError = nullptr;
        host.serviceThreshold = u"5";
        cycle.WebDocumentComplete();
        EXPECT_EQ(LastNavigation(), Game(game::ServicePath)) << "the failed handler has ended";
    };
    cycle.WebDocumentComplete();
    EXPECT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(bridge.navigations.size(), 1u);
}

TEST_F(CycleTest, MainTimerTickStartsACycleAndLeavesTransitAlone) {
    // The tick puts the shared step back to 1 although transit was at step 2, but keeps the
    // transit flag, so transit can still follow once the service check on the runways page is
    // done.
    Set({.transit = 1, .step = 2});
    cycle.MainTimerTimer();
    EXPECT_EQ(bridge.navigations, (std::vector<std::u16string>{Game(game::RunwaysPath)}));
    EXPECT_EQ(state.TargetUrl, Game(game::RunwaysPath));
    EXPECT_EQ(state.ServicePhase, 1);
    EXPECT_EQ(state.TransitPhase, 1);
    EXPECT_EQ(state.Step, 1);
    EXPECT_TRUE(host.journal.empty()) << "no text, no wait";
}

// ---- login and entry -------------------------------------------------------------------

TEST_F(CycleTest, PortalLoginFillsTheFormAndOpensTheProfile) {
    Set({.login = 1});
    bridge.page.title = u"Портал — Вход на сайт";
    bridge.page.url = Portal + u"/registration/?r=reg/loginform";
    host.login = u"ivan";
    // The form receives the password exactly as typed, while the address needs it escaped: a raw
    // ampersand would start a new parameter and a raw hash would cut the query off. Here the space
    // becomes %20, the plus sign %2B and the percent sign %25.
    host.password = u"pa ss&x=1#+%";
    cycle.WebDocumentComplete();
    EXPECT_EQ(host.waits.size(), 1u);
    EXPECT_EQ(state.WorkText, u"Портал — Вход на сайт");
    EXPECT_EQ(bridge.inputs, (std::vector<std::pair<std::u16string, std::u16string>>{
                                 {u"contact", u"ivan"}, {u"password", u"pa ss&x=1#+%"}}));
    EXPECT_EQ(host.Status(), u"Авторизуемся на Playport...");
    EXPECT_EQ(bridge.navigations,
              (std::vector<std::u16string>{
                  Portal + u"/mysite/?name=ivan&password=pa%20ss%26x%3D1%23%2B%25"}));
    EXPECT_EQ(state.LoginPhase, 0);
    // Entry is armed but does not run yet, as the single wait above shows: the profile page has to
    // load first.
    EXPECT_EQ(state.EntryPhase, 1);
}

TEST_F(CycleTest, PortalTitleMarkerIsCaseSensitive) {
    Set({.login = 1});
    // Same word as the marker but in lower case, so it does not match and the bot goes on to entry
    // as if already logged in.
    bridge.page.title = u"вход";
    cycle.WebDocumentComplete();
    EXPECT_TRUE(bridge.inputs.empty());
    EXPECT_EQ(LastNavigation(), Portal + u"/app/?r=app/enter&enter=90");
}

TEST_F(CycleTest, PortalTitleThatCannotBeReadKeepsTheLoginPhase) {
    Set({.login = 1});
    // Makes one read fail. The title is read before any flag changes, so login stays armed and
    // entry is not, and the next page load can try again.
    bridge.failReads = 1;
    cycle.WebDocumentComplete();
    EXPECT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(state.LoginPhase, 1);
    EXPECT_EQ(state.EntryPhase, 0);
}

TEST_F(CycleTest, GameSiteLoginFillsTheFormAndAsksForTheButton) {
    host.way = tarmaq::bot::WayIn::GameSite;
    Set({.login = 1});
    Page(u"<FORM></FORM>", u"http://game.test/start?next=login");
    // The flags are checked from inside the callback because checks after the event could not tell
    // whether they were set before or after the message appeared.
    host.onLoginMessage = [&] {
        // Everything is set before the box is shown.
        EXPECT_EQ(state.LoginPhase, 0);
        EXPECT_EQ(state.ServicePhase, 1);
        EXPECT_EQ(state.Step, 1);
    };
    cycle.WebDocumentComplete();
    EXPECT_EQ(host.waits, (std::vector<int>{800, 2000}));
    EXPECT_EQ(bridge.inputs, (std::vector<std::pair<std::u16string, std::u16string>>{
                                 {u"login", u"pilot"}, {u"password", u"s3cret"}}));
    // The second entry from the end: the status has to be written before the message box, which is
    // the last thing the event does.
    EXPECT_EQ(host.journal.end()[-2], "status Авторизуемся в игре...");
    EXPECT_EQ(host.loginMessages,
              (std::vector<std::u16string>{
                  u"Для входа в игру, нажмите кнопку 'Войти' на странице игры."}));
    EXPECT_TRUE(bridge.navigations.empty());
}

TEST_F(CycleTest, LoginReadsTheFieldsWhenThePhaseRuns) {
    Set({.login = 1});
    bridge.page.title = u"Вход";
    bridge.page.url = Portal + u"/registration/?r=reg/loginform";
    // The cycle was built by the fixture before this change, so seeing the new name in the form
    // proves that the login is fetched from the host when the phase runs, not kept from
    // construction.
    host.login = u"changed";
    cycle.WebDocumentComplete();
    ASSERT_FALSE(bridge.inputs.empty());
    EXPECT_EQ(bridge.inputs.front().second, u"changed");
}

TEST(ProfileAddress, LettersAndDigitsStayAsTyped) {
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"Abc123", u"Abc123"}, {u"a&b", u"a%26b"}, {u"a#b", u"a%23b"}, {u"a+b", u"a%2Bb"},
        {u"50%", u"50%25"},     {u"a b", u"a%20b"}, {u"я", u"%D1%8F"},  {u"a.b-c_d~", u"a.b-c_d~"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeQueryValue(c.in), c.out) << Utf16ToUtf8(c.in);
}

// ---- service profit --------------------------------------------------------------------

TEST_F(CycleTest, ServiceCheckTable) {
    // A count equal to the threshold is enough. A label without a count is not read as 0: with
    // threshold 0 a shown 0 opens the service page, while a missing count ends in "not available".
    // In "below then enough" the scan goes on past the first label: 1 hands over to transit at
    // step 1, then 7 opens the service page and sets step 2, and transit does not run in that
    // event.
    const std::u16string checking = u"Проверяем наличие прибыли сервиса...";
    struct Case {
        const char* name;
        std::u16string body;
        std::u16string threshold;
        // When false, a count that is too low ends the cycle with both flags at 0 and the service
        // text still showing. When true, transit starts in the same event and overwrites that text
        // with its own.
        bool transitChecked = true;
        std::u16string navigation = {}; // empty: none
        Phases after;                   // the service and transit flags and the step
        std::u16string status;
    } cases[] = {
        {.name = "equal",
         .body = Body({CountLine(game::ServiceLabel, 5)}),
         .threshold = u"5",
         .navigation = Game(game::ServicePath),
         .after = {.service = 1, .step = 2},
         .status = checking},
        {.name = "above",
         .body = Body({CountLine(game::ServiceLabel, 6)}),
         .threshold = u"5",
         .navigation = Game(game::ServicePath),
         .after = {.service = 1, .step = 2},
         .status = checking},
        {.name = "threshold 0, count 0",
         .body = Body({CountLine(game::ServiceLabel, 0)}),
         .threshold = u"0",
         .navigation = Game(game::ServicePath),
         .after = {.service = 1, .step = 2},
         .status = checking},
        // Below: hand-over, then transit step 1 on the same page finds no dispatcher label.
        {.name = "below",
         .body = Body({CountLine(game::ServiceLabel, 4)}),
         .threshold = u"5",
         .after = {.transit = 1, .step = 1},
         .status = u"Проверяем наличие транзитных самолетов..."},
        {.name = "below, transit not ticked",
         .body = Body({CountLine(game::ServiceLabel, 4)}),
         .threshold = u" 5",
         .transitChecked = false,
         .after = {.step = 1},
         .status = u"Прибыль  5 фирм еще не доступна..."},
        {.name = "no count shown",
         .body = Body({NoCountLine(game::ServiceLabel)}),
         .threshold = u"0",
         .transitChecked = false,
         .after = {.step = 1},
         .status = u"Прибыль 0 фирм еще не доступна..."},
        {.name = "no label: stalls",
         .body = Body({u"<P>Ошибка</P>"}),
         .threshold = u"5",
         .after = {.service = 1, .step = 1},
         .status = checking},
        {.name = "below then enough",
         .body = Body({CountLine(game::ServiceLabel, 1), CountLine(game::ServiceLabel, 7)}),
         .threshold = u"5",
         .navigation = Game(game::ServicePath),
         .after = {.transit = 1, .step = 2},
         .status = u"Прибыль 5 фирм еще не доступна..."},
    };
    // Navigations and statuses are cleared for each row because LastNavigation and Status would
    // otherwise report what an earlier row left. The threshold " 5" converts to 5, yet the status
    // shows it as typed, hence the two spaces in the expected text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.navigations.clear();
        host.statuses.clear();
        host.serviceThreshold = c.threshold;
        host.transitChecked = c.transitChecked;
        Set({.service = 1, .step = 1});
        Page(c.body);
        cycle.WebDocumentComplete();
        EXPECT_EQ(LastNavigation(), c.navigation);
        EXPECT_EQ(state.ServicePhase, c.after.service);
        EXPECT_EQ(state.TransitPhase, c.after.transit);
        EXPECT_EQ(state.Step, c.after.step);
        EXPECT_EQ(host.Status(), c.status);
        EXPECT_TRUE(host.errors.empty());
    }
}

TEST_F(CycleTest, ServiceCollectsAndHandsOver) {
    Set({.service = 1, .step = 2});
    // Following the collect link hands over to transit at step 1 straight away, but the single
    // wait shows that transit itself starts only with the page that link opens.
    Page(Body({u"<P>Фирмы</P>", LinkLine(game::ProfitAllLink, u"/service?action=profit")}));
    cycle.WebDocumentComplete();
    EXPECT_EQ(host.Status(), u"Собираем прибыль...");
    EXPECT_EQ(LastNavigation(), Base + u"/service?action=profit");
    EXPECT_EQ(state.ServicePhase, 0);
    EXPECT_EQ(state.TransitPhase, 1);
    EXPECT_EQ(state.Step, 1);
    EXPECT_EQ(host.waits.size(), 1u);
}

TEST_F(CycleTest, ServiceWithoutCollectLinkStallsAndTransitStepTwoLooksOnTheSamePage) {
    Set({.service = 1, .transit = 1, .step = 2});
    // Service looks for the collect link at step 2 and stays armed without it. Since nothing was
    // opened, transit runs in the same event, reads the same step 2 as its accept step, follows
    // the accept link and arms its timer.
    Page(Body({LinkLine(game::AllowAllLink, u"/dispatcher?action=allow")}));
    cycle.WebDocumentComplete();
    EXPECT_EQ(state.ServicePhase, 1);
    EXPECT_EQ(LastNavigation(), Base + u"/dispatcher?action=allow");
    EXPECT_TRUE(host.transitTimer);
}

// ---- transit ---------------------------------------------------------------------------

TEST_F(CycleTest, TransitCheckTable) {
    // The limit is the fake's default of 5, so 5 opens the dispatcher page and 4 ends transit.
    // Without the label nothing is decided and the flag stays set for the next page. In "below
    // then enough" the 2 clears the flag and the 9 still opens the page and sets step 2, because
    // the scan does not stop at the first label.
    const std::u16string checking = u"Проверяем наличие транзитных самолетов...";
    const std::u16string tooFew = u"5 транзита(ов) еще не доступны...";
    struct Case {
        const char* name;
        std::u16string body;
        std::u16string navigation = {}; // empty: none
        Phases after;                   // the transit flag and the step
        std::u16string status;
    } cases[] = {
        {.name = "equal",
         .body = Body({CountLine(game::DispatcherLabel, 5)}),
         .navigation = Game(game::DispatcherPath),
         .after = {.transit = 1, .step = 2},
         .status = checking},
        {.name = "one below",
         .body = Body({CountLine(game::DispatcherLabel, 4)}),
         .after = {.step = 1},
         .status = tooFew},
        {.name = "no count",
         .body = Body({NoCountLine(game::DispatcherLabel)}),
         .after = {.step = 1},
         .status = tooFew},
        {.name = "no label",
         .body = Body({u"<P>—</P>"}),
         .after = {.transit = 1, .step = 1},
         .status = checking},
        {.name = "below then enough",
         .body = Body({CountLine(game::DispatcherLabel, 2), CountLine(game::DispatcherLabel, 9)}),
         .navigation = Game(game::DispatcherPath),
         .after = {.step = 2},
         .status = tooFew},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.navigations.clear();
        Set({.transit = 1, .step = 1});
        Page(c.body);
        cycle.WebDocumentComplete();
        EXPECT_EQ(LastNavigation(), c.navigation);
        EXPECT_EQ(state.TransitPhase, c.after.transit);
        EXPECT_EQ(state.Step, c.after.step);
        EXPECT_EQ(host.Status(), c.status);
    }
}

TEST_F(CycleTest, EmptyTransitThresholdFailsWithTheStateUnchanged) {
    host.transitThreshold = u"";
    Set({.transit = 1, .step = 1});
    Page(Body({CountLine(game::DispatcherLabel, 9)}));
    cycle.WebDocumentComplete();
    EXPECT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(state.TransitPhase, 1);
    EXPECT_EQ(state.Step, 1);
    EXPECT_EQ(host.Status(), u"Проверяем наличие транзитных самолетов...");
}

TEST_F(CycleTest, AcceptLinkOnThreePagesArmsTheTimerOnce) {
    Set({.transit = 1, .step = 2});
    for (int i = 0; i < 3; ++i) {
        Page(Body({LinkLine(game::AllowAllLink, u"/dispatcher?action=allow")}));
        cycle.WebDocumentComplete();
    }
    // A page without the accept link neither opens anything nor advances the step. Only the
    // transit timer ends step 2: its tick goes back to the runways page, sets step 3 and switches
    // the timer off.
    Page(Body({u"<P>Все приняты</P>"}));
    cycle.WebDocumentComplete();
    EXPECT_EQ(bridge.navigations.size(), 3u);
    EXPECT_EQ(host.transitTimerArmings, 1);
    EXPECT_TRUE(host.transitTimer);
    EXPECT_EQ(state.Step, 2);

    cycle.TransitTimerTimer();
    EXPECT_EQ(LastNavigation(), Game(game::RunwaysPath));
    EXPECT_EQ(state.Step, 3);
    EXPECT_FALSE(host.transitTimer);
}

TEST_F(CycleTest, RewardAwardsKeysFuelBoardSend) {
    Set({.transit = 1, .step = 3});
    // Returns the last address opened so far, not necessarily one opened by this event. Two award
    // pages in a row give the same address, so the checks on the key count and the step are what
    // tell them apart.
    const auto event = [&](std::u16string body) {
        Page(std::move(body));
        cycle.WebDocumentComplete();
        return LastNavigation();
    };
    EXPECT_EQ(event(Body({LinkLine(game::RewardAllLink, u"/runways?action=reward")})),
              Base + u"/runways?action=reward");
    EXPECT_EQ(state.Step, 4);
    EXPECT_EQ(event(Body({u"<P>Найден бонус</P>"})), Game(game::AwardPath));
    EXPECT_EQ(state.KeysFound, 0);
    EXPECT_EQ(host.trayHint, u"Tarmaq Bot");
    // Two key lines on one page count as one key, because the first find already leads back to the
    // award page. The step stays at 4, so award pages repeat until one has no find and offers the
    // fuel link.
    EXPECT_EQ(event(Body({u"<P>Найден ключ</P>", u"<P>Найден ключ</P>"})), Game(game::AwardPath));
    EXPECT_EQ(state.KeysFound, 1);
    EXPECT_EQ(host.keysPanel, u"Найдено ключей: 1");
    EXPECT_EQ(host.trayHint, u"Tarmaq Bot\nНайдено ключей: 1");
    EXPECT_EQ(state.Step, 4);

    host.statuses.clear();
    EXPECT_EQ(event(Body({u"<P>Пусто</P>", LinkLine(game::FuelAllLink, u"/runways?action=fuel")})),
              Base + u"/runways?action=fuel");
    // The fuelling text is written once for each body line without a find: the page has two lines,
    // so it appears twice.
    EXPECT_EQ(host.statuses, (std::vector<std::u16string>(2, u"Заправляем самолеты...")));
    EXPECT_EQ(state.Step, 5);
    EXPECT_EQ(event(Body({LinkLine(game::BoardAllLink, u"/runways?action=board")})),
              Base + u"/runways?action=board");
    EXPECT_EQ(host.Status(), u"Загружаем самолеты...");
    EXPECT_EQ(state.Step, 6);
    EXPECT_EQ(event(Body({LinkLine(game::StartAllLink, u"/runways?action=start")})),
              Base + u"/runways?action=start");
    EXPECT_EQ(host.Status(), u"Отправляем самолеты...");
    EXPECT_EQ(state.TransitPhase, 0);
    EXPECT_EQ(state.Step, 6);

    // The send link's page: no flag, nothing happens.
    host.journal.clear();
    event(Body({u"<P>Улетели</P>"}));
    EXPECT_TRUE(host.journal.empty());
}

TEST_F(CycleTest, MissingLinksStallTheChain) {
    struct Case {
        int step;
        std::u16string status; // what the step leaves in the status line
    } cases[] = {
        {2, u"Принимаем транзиты..."},  {3, u"Получаем награду..."},
        {5, u"Загружаем самолеты..."},  {6, u"Отправляем самолеты..."},
        {4, u"Заправляем самолеты..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        Set({.transit = 1, .step = c.step});
        Page(Body({u"<P>ничего</P>"}));
        cycle.WebDocumentComplete();
        // The list needs no clearing between rows, since a step that misses its link opens
        // nothing. Step, flag and timer must also stay as they were, leaving the chain waiting
        // until another page or a tick arrives.
        EXPECT_TRUE(bridge.navigations.empty());
        EXPECT_EQ(state.Step, c.step);
        EXPECT_EQ(state.TransitPhase, 1);
        EXPECT_EQ(host.Status(), c.status);
        EXPECT_FALSE(host.transitTimer);
    }
    // An empty award page leaves the status line as it was.
    host.statuses = {u"Получаем награду..."};
    Set({.transit = 1, .step = 4});
    Page(u"");
    cycle.WebDocumentComplete();
    EXPECT_EQ(host.statuses.size(), 1u);
}

TEST_F(CycleTest, MainTimerDuringTheTransitWaitThenTheTransitTick) {
    Set({.transit = 1, .step = 2});
    host.transitTimer = true;
    // The tick moves the shared step from 2 to 1 and arms service while the transit timer is still
    // running. On the next page service finds 1, below the threshold, and transit finds no count,
    // so both flags end at 0.
    cycle.MainTimerTimer();
    // The runways page: the service check finds too little, hands over to transit step 1.
    Page(Body({CountLine(game::ServiceLabel, 1), NoCountLine(game::DispatcherLabel)}));
    cycle.WebDocumentComplete();
    EXPECT_EQ(state.ServicePhase, 0);
    EXPECT_EQ(state.TransitPhase, 0);
    // The transit tick does not depend on the transit flag: with the flag at 0 it still opens the
    // runways page and sets step 3.
    cycle.TransitTimerTimer();
    EXPECT_EQ(state.Step, 3);
    EXPECT_EQ(LastNavigation(), Game(game::RunwaysPath));
}
