/*
 * Drives the simulator over HTTP and checks its logins, its game steps, its faults and what it
 * refuses. With the fixture, each test has a server of its own: the browser fetches pages, Control
 * changes the game from outside and State reads the counters back. Scan hands a fetched page to
 * the bot's own scanner, and Count and Link then answer from the page scanned last, so a change in
 * the game shows there only after another fetch and Scan. The start-up and masking tests need no
 * fixture.
 */
#include "SimServer.h"

#include "BotState.h"
#include "FakeBridge.h"
#include "NumberText.h"
#include "PageScanner.h"
#include "Pages.h"
#include "ScanProbe.h"
#include "SimClient.h"
#include "Utf8.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tarmaq;
using namespace tarmaq::test;
using Site = sim::SimServer::Site;
using sim::U8;
namespace game = bot::game;

namespace {

// The scanner is initialised from state and bridge, and members are built in the order they are
// declared, so it has to stay below both.
struct SimTest : ::testing::Test {
    std::unique_ptr<sim::SimServer> server;
    SimClient browser;

    // Port 0 leaves the choice of a free port to the system, so tests don't compete for a fixed
    // one. If the server fails to start, the ASSERT leaves only this method, but as SetUp called
    // it, gtest skips the test's body.
    void Start(sim::SimOptions options = {}) {
        options.port = 0;
        // The first player's password holds an ampersand and a space, so a login works only when
        // they are escaped on the way, as %26 and %20 in the portal's query.
        if (options.players.empty())
            options.players = {{"pilot", "p&ss word"}, {"other", "x"}};
        server = std::make_unique<sim::SimServer>(options);
        ASSERT_TRUE(server->Start()) << server->Error();
        // The port is known only once the server runs, so the base address can't be filled in
        // earlier.
        state.BaseUrl = text::Utf8ToUtf16(server->Url(Site::Game));
    }
    void SetUp() override { Start(); }

    std::string Url(Site site, const std::string& path) { return server->Url(site) + path; }
    std::string State() { return browser.Get(Url(Site::Game, "/__sim/state")).body; }
    // Takes bare pairs such as ready=3&waiting=0 and puts the token before them. Only the body
    // comes back, so a refusal shows as its text and not as a status; tests that need the status
    // ask the browser themselves.
    std::string Control(const std::string& query) {
        return browser
            .Get(Url(Site::Game, "/__sim/control?token=" + server->ControlToken() + "&" + query))
            .body;
    }
    // The browser keeps the session, so its later requests are the player's until a logout, an
    // expiry or a reset.
    SimAnswer LogIn() {
        return browser.Post(Url(Site::Game, U8(game::LoginPath)),
                            {{"login", "pilot"}, {"password", "p&ss word"}});
    }

    // The page read as the bot reads it.
    bot::BotState state;
    FakeBridge bridge;
    bot::PageScanner scanner{state.PageLines, state.BaseUrl, bridge};
    void Scan(const SimAnswer& page) {
        bridge.page.body = text::Utf8ToUtf16(page.body);
        RunAtOnce(scanner.LoadPageLines());
    }
    // Gives the text after the label with its leading space, so three firms read " 3", and
    // "nothing" when the label has no count.
    std::string Count(std::u16string_view label) { return SectionCount(scanner, label); }
    // Gives the link's full address, ready for browser.Get, or an empty string when the page
    // doesn't offer it; loops below end on that.
    std::string Link(std::u16string_view id) { return ActionLink(scanner, id); }
};

constexpr std::u16string_view Service = game::ServiceLabel;
constexpr std::u16string_view Dispatcher = game::DispatcherLabel;

} // namespace

TEST_F(SimTest, GameSiteLogin) {
    // The answer's url is the address where the redirects ended, so comparing it tells which page
    // the visitor was sent to.
    EXPECT_EQ(browser.Get(Url(Site::Game, U8(game::RunwaysPath))).url,
              Url(Site::Game, U8(game::LoginPath)));
    const auto bad = browser.Post(Url(Site::Game, U8(game::LoginPath)),
                                  {{"login", "pilot"}, {"password", "wrong"}});
    EXPECT_EQ(bad.url, Url(Site::Game, U8(game::LoginPath)));
    EXPECT_NE(bad.body.find("Неверный логин или пароль"), std::string::npos);
    EXPECT_NE(bad.body.find("name=\"login\""), std::string::npos);
    EXPECT_NE(bad.body.find("name=\"password\""), std::string::npos);
    EXPECT_NE(bad.body.find("value=\"Войти\""), std::string::npos);

    const auto good = LogIn();
    EXPECT_EQ(good.status, 200);
    EXPECT_EQ(good.url, Url(Site::Game, U8(game::RunwaysPath)));
    EXPECT_EQ(browser.Get(Url(Site::Game, U8(game::DispatcherPath))).url,
              Url(Site::Game, U8(game::DispatcherPath)));
    // The session belongs to the game site only; the portal's game sends a stranger to the
    // portal's login.
    EXPECT_EQ(browser.Get(Url(Site::PortalGame, U8(game::RunwaysPath))).url,
              Url(Site::Portal, "/registration/?r=reg/loginform"));
}

TEST_F(SimTest, PortalLoginAndGameEntry) {
    const auto form = browser.Get(Url(Site::Portal, "/registration/?r=reg/loginform"));
    EXPECT_NE(form.body.find("<title>Вход на портал</title>"), std::string::npos);
    EXPECT_NE(form.body.find("name=\"contact\""), std::string::npos);
    EXPECT_NE(form.body.find("name=\"password\""), std::string::npos);

    // Without a portal session the entry leads back to the portal's login.
    EXPECT_EQ(browser.Get(Url(Site::Portal, "/app/?r=app/enter&enter=90")).url,
              Url(Site::Portal, "/registration/?r=reg/loginform"));
    // This is the password cut off before its space, so a match on the beginning alone would
    // wrongly let the player in.
    const auto bad = browser.Get(Url(Site::Portal, "/mysite/?name=pilot&password=p%26ss"));
    EXPECT_NE(bad.body.find("Неверный логин или пароль"), std::string::npos);

    const auto profile =
        browser.Get(Url(Site::Portal, "/mysite/?name=pilot&password=p%26ss%20word"));
    EXPECT_NE(profile.body.find("Моя страница"), std::string::npos);
    const auto game = browser.Get(Url(Site::Portal, "/app/?r=app/enter&enter=90"));
    EXPECT_EQ(game.url, Url(Site::PortalGame, U8(game::RunwaysPath)));
    EXPECT_NE(game.body.find("Взлётные полосы"), std::string::npos);
    // The state lists the requests made. The second check covers both attempts, so the refused
    // password must be masked as well as the right one.
    const auto state = State();
    EXPECT_NE(state.find("/mysite/?name=pilot&password=***"), std::string::npos) << state;
    EXPECT_EQ(state.find("p%26ss"), std::string::npos);
}

TEST_F(SimTest, ServiceProfitIsCountedAndCollected) {
    LogIn();
    Control("ready=3&waiting=0");
    Scan(browser.Get(Url(Site::Game, U8(game::RunwaysPath))));
    EXPECT_EQ(Count(Service), " 3");
    EXPECT_EQ(Count(Dispatcher), "nothing") << "no-count form";

    Scan(browser.Get(Url(Site::Game, U8(game::ServicePath))));
    const auto link = Link(game::ProfitAllLink);
    EXPECT_EQ(link, Url(Site::Game, "/service?action=profit"));
    // The answer to the collecting link is scanned too, so the count and the link checked below
    // are those after the profit was taken.
    Scan(browser.Get(link));
    EXPECT_EQ(JsonNumber(State(), "profit_collected"), 3);
    EXPECT_EQ(Count(Service), "nothing");
    EXPECT_EQ(Link(game::ProfitAllLink), "") << "the link is offered only when there is profit";
}

TEST_F(SimTest, TransitChainWithKeys) {
    LogIn();
    // Each digit of awards is one find, read from the left: 1 is a key, 0 something else. So 101
    // gives a key on the reward, another find and a key on the next two award pages, then nothing:
    // two keys in all.
    Control("waiting=12&awards=101");
    Scan(browser.Get(Url(Site::Game, U8(game::DispatcherPath))));
    EXPECT_EQ(Count(Dispatcher), " 12");
    int accepts = 0;
    // Each press is scanned before the link is looked up again, so the loop ends with the first
    // page that no longer offers it. Twelve waiting aircraft take three presses.
    for (auto link = Link(game::AllowAllLink); !link.empty(); link = Link(game::AllowAllLink)) {
        Scan(browser.Get(link));
        ++accepts;
    }
    EXPECT_EQ(accepts, 3) << "a runway's worth per press";
    EXPECT_EQ(JsonNumber(State(), "transits_accepted"), 12);

    Scan(browser.Get(Url(Site::Game, U8(game::RunwaysPath))));
    EXPECT_EQ(Link(game::RewardAllLink), "") << "still landing";
    Control("land=1");
    // The page scanned before has no reward link, so it must be fetched again after the landing
    // for Link to find one.
    Scan(browser.Get(Url(Site::Game, U8(game::RunwaysPath))));
    Scan(browser.Get(Link(game::RewardAllLink)));
    EXPECT_TRUE(scanner.PageTextContains(u"Найден ключ"));
    Scan(browser.Get(Url(Site::Game, U8(game::AwardPath))));
    EXPECT_TRUE(scanner.PageTextContains(u"Найден"));
    EXPECT_FALSE(scanner.PageTextContains(u"Найден ключ"));
    Scan(browser.Get(Url(Site::Game, U8(game::AwardPath))));
    EXPECT_TRUE(scanner.PageTextContains(u"Найден ключ"));
    // This visit finds nothing but is still an action: the state below has award at 3 while
    // keys_found is 2.
    Scan(browser.Get(Url(Site::Game, U8(game::AwardPath))));
    EXPECT_FALSE(scanner.PageTextContains(u"Найден")) << "the sequence runs dry";
    // Boarding is offered only after fuelling, so the order of these requests can't be changed.
    EXPECT_EQ(Link(game::BoardAllLink), "");
    Scan(browser.Get(Link(game::FuelAllLink)));
    EXPECT_EQ(Link(game::FuelAllLink), "");
    Scan(browser.Get(Link(game::BoardAllLink)));
    Scan(browser.Get(Link(game::StartAllLink)));
    EXPECT_EQ(Link(game::StartAllLink), "");
    const auto state = State();
    EXPECT_EQ(JsonNumber(state, "transits_sent"), 12);
    EXPECT_EQ(JsonNumber(state, "keys_found"), 2);
    // Every action asked for, as the journal counts the bot's.
    EXPECT_NE(state.find("\"actions\":{\"allow\":3,\"award\":3,\"board\":1,\"fuel\":1,\"reward\":1,"
                         "\"start\":1}"),
              std::string::npos)
        << state;
}

TEST_F(SimTest, AircraftLeftOnTheRunwaysAtEachStep) {
    LogIn();
    struct Case {
        const char* param;
        std::u16string_view offered;
    };
    for (const auto& c :
         {Case{"left_landed", game::RewardAllLink}, Case{"left_rewarded", game::FuelAllLink},
          Case{"left_fueled", game::BoardAllLink}, Case{"left_boarded", game::StartAllLink}}) {
        SCOPED_TRACE(c.param);
        // The reset clears the counters, so each row expects 3 accepted and sent and not a sum
        // over the rows. It comes before the login, which opens the session for the new game.
        Control(std::string("reset=1&awards=&") + c.param + "=3");
        LogIn();
        Scan(browser.Get(Url(Site::Game, U8(game::RunwaysPath))));
        // Exactly one of the four links may be on the page, the one for the step the aircraft were
        // left at.
        for (const auto id :
             {game::RewardAllLink, game::FuelAllLink, game::BoardAllLink, game::StartAllLink})
            EXPECT_EQ(Link(id).empty(), id != c.offered) << U8(id);
        // From there the chain runs to the send.
        for (auto link = Link(c.offered); !link.empty();) {
            Scan(browser.Get(link));
            // Cleared first, so the loop ends when the new page offers no further step. Aircraft
            // left landed take four requests, reward, fuel, board and start; those left boarded
            // take one.
            link = "";
            for (const auto id : {game::FuelAllLink, game::BoardAllLink, game::StartAllLink})
                if (link.empty())
                    link = Link(id);
        }
        const auto state = State();
        // Aircraft placed by the control count as accepted, though no allow link was pressed.
        EXPECT_EQ(JsonNumber(state, "transits_accepted"), 3);
        EXPECT_EQ(JsonNumber(state, "transits_sent"), 3);
    }
}

TEST_F(SimTest, LandingTakesItsSetTime) {
    LogIn();
    // The landing time is fixed when an aircraft is accepted. An hour keeps these two landing to
    // the end of the test, while the three accepted with 0 are down at the next look.
    Control("landing_s=3600&waiting=2");
    browser.Get(Url(Site::Game, "/dispatcher?action=allow"));
    EXPECT_EQ(JsonNumber(State(), "landing"), 2);
    Control("landing_s=0&waiting=3");
    browser.Get(Url(Site::Game, "/dispatcher?action=allow"));
    const auto state = State();
    EXPECT_EQ(JsonNumber(state, "landing"), 2) << "the earlier ones keep their time";
    EXPECT_EQ(JsonNumber(state, "landed"), 3) << state;
}

TEST_F(SimTest, RewardWithoutAwards) {
    LogIn();
    Control("waiting=2&awards=");
    browser.Get(Url(Site::Game, "/dispatcher?action=allow"));
    Control("land=1");
    Scan(browser.Get(Url(Site::Game, "/runways?action=reward")));
    EXPECT_FALSE(scanner.PageTextContains(u"Найден"));
    // With no awards the answer to the reward itself offers fuelling, without a visit to the award
    // page.
    EXPECT_EQ(Link(game::FuelAllLink), Url(Site::Game, "/runways?action=fuel"));
}

TEST_F(SimTest, Faults) {
    LogIn();
    // The value is a chance from 0 to 1, so 1 makes the fault certain. Each later call turns the
    // last fault off as it turns the next one on, so that only one is at work.
    Control("fault_500=1");
    EXPECT_EQ(browser.Get(Url(Site::Game, U8(game::RunwaysPath))).status, 500);
    Control("fault_500=0&fault_drop=1");
    // Status 0 means that no answer came at all.
    EXPECT_EQ(browser.Get(Url(Site::Game, U8(game::RunwaysPath))).status, 0);
    Control("fault_drop=0&fault_malformed=1&ready=2");
    Scan(browser.Get(Url(Site::Game, U8(game::RunwaysPath))));
    EXPECT_THROW(Count(Service), bot::ConversionError);
    Control("fault_malformed=0&fault_slow=1&fault_slow_ms=300");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(browser.Get(Url(Site::Game, U8(game::RunwaysPath))).status, 200);
    // The limit is a little under the 300 ms asked for, to leave room for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(290));
    Control("fault_slow=0&fault_expire=1");
    EXPECT_EQ(browser.Get(Url(Site::Game, U8(game::RunwaysPath))).url,
              Url(Site::Game, U8(game::LoginPath)));
    // The expiry ended the session itself, so turning the fault off doesn't bring the player back
    // without a new login.
    Control("fault_expire=0");
    EXPECT_EQ(browser.Get(Url(Site::Game, U8(game::RunwaysPath))).url,
              Url(Site::Game, U8(game::LoginPath)))
        << "logged out";
}

// Faults for the coming requests, one each, in order: the tests put them where they want.
TEST_F(SimTest, NextFaultsAreTakenOneRequestEachInOrder) {
    LogIn();
    Control("next_faults=503,drop,403,alert&next_faults_path=/dispatcher");
    EXPECT_EQ(browser.Get(Url(Site::Game, U8(game::RunwaysPath))).status, 200)
        << "another path is not touched";
    EXPECT_EQ(browser.Get(Url(Site::Game, U8(game::DispatcherPath))).status, 503);
    EXPECT_EQ(browser.Get(Url(Site::Game, U8(game::DispatcherPath))).status, 0) << "dropped";
    const auto refused = browser.Get(Url(Site::Game, U8(game::DispatcherPath)));
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body.find(text::Utf16ToUtf8(Service)), std::string::npos) << "no menu";
    const auto dialogs = browser.Get(Url(Site::Game, U8(game::DispatcherPath)));
    EXPECT_NE(dialogs.body.find("alert("), std::string::npos);
    EXPECT_NE(dialogs.body.find(text::Utf16ToUtf8(Dispatcher)), std::string::npos)
        << "still the game's page";
    // The four faults are used up by now, so the same page comes without dialogs.
    EXPECT_EQ(browser.Get(Url(Site::Game, U8(game::DispatcherPath))).body.find("alert("),
              std::string::npos);

    // A list given without a path meets the runways page too: the limit to /dispatcher from the
    // list before doesn't carry over.
    Control("next_faults=expire");
    EXPECT_EQ(browser.Get(Url(Site::Game, U8(game::RunwaysPath))).url,
              Url(Site::Game, U8(game::LoginPath)));
    EXPECT_EQ(JsonNumber(State(), "sessions"), 0);
    // One unknown name refuses the whole list, the valid 503 before it included.
    EXPECT_NE(Control("next_faults=503,bogus&logout=1").find("unknown fault"), std::string::npos);
    LogIn();
    EXPECT_EQ(browser.Get(Url(Site::Game, U8(game::DispatcherPath))).status, 200)
        << "a refused list changes nothing";
    EXPECT_NE(Control("next_faults=200").find("unknown fault"), std::string::npos) << "no failure";
}

TEST_F(SimTest, AHangingPageKeepsTheConnectionOpen) {
    LogIn();
    Control("next_faults=hang");
    // A client of its own, so the one-second read timeout applies to this request alone and the
    // browser keeps its own settings.
    httplib::Client client(server->Url(Site::Game));
    client.set_read_timeout(1, 0);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.Get(U8(game::RunwaysPath)));
    // A connection closed early would also give no result; the time spent shows that the client
    // waited until its own timeout.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
    EXPECT_EQ(browser.Get(Url(Site::Game, U8(game::LoginPath))).status, 200)
        << "the server goes on";
}

TEST_F(SimTest, MalformedRequestGets400AndTheServerGoesOn) {
    // A plain socket, since an HTTP client would not send bytes that aren't a request.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(server->Port()));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The blank line at the end closes the request's head, so the server can answer without
    // waiting for more. The write leaves out the string's terminating zero.
    const char garbage[] = "\x01\x02 nonsense \xff\r\n\r\n";
    ASSERT_GT(::write(fd, garbage, sizeof garbage - 1), 0);
    // The array is zeroed and the read takes one byte less than its size, so the reply is a
    // terminated string whatever its length.
    char reply[64] = {};
    const auto n = ::read(fd, reply, sizeof reply - 1);
    ::close(fd);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(reply).rfind("HTTP/1.1 400", 0), 0u) << reply;
    EXPECT_EQ(browser.Get(Url(Site::Game, U8(game::LoginPath))).status, 200);
}

TEST(SimServerStart, ListensOnLoopbackAddressesOnly) {
    for (const char* host : {"0.0.0.0", "localhost", "127.evil.example", "10.0.0.1", "::"}) {
        SCOPED_TRACE(host);
        sim::SimOptions options;
        options.port = 0;
        options.portalHost = host;
        sim::SimServer server(options);
        EXPECT_FALSE(server.Start());
        EXPECT_NE(server.Error().find("loopback"), std::string::npos);
    }
    sim::SimOptions options;
    options.port = 0;
    options.portalHost = "127.0.0.5";
    sim::SimServer server(options);
    EXPECT_TRUE(server.Start()) << server.Error();
}

// Only the tests on this machine may change the game: with the token printed at start-up,
// through one of the simulator's own host names, with numbers that make sense.
TEST_F(SimTest, ControlWantsItsTokenItsOwnHostAndSaneNumbers) {
    const auto base = Url(Site::Game, "/__sim/control?");
    EXPECT_EQ(browser.Get(base + "ready=3").status, 403);
    EXPECT_EQ(browser.Get(base + "token=wrong&ready=3").status, 403);
    httplib::Client other(server->Url(Site::Game));
    // The token is right here, so the 403 can come only from the foreign Host header.
    const auto rebound =
        other.Get("/__sim/control?token=" + server->ControlToken(), {{"Host", "evil.example"}});
    ASSERT_TRUE(rebound);
    EXPECT_EQ(rebound->status, 403);
    // These are chances outside 0 to 1, text, a count far too large, nan and an empty value. nan
    // is a case apart, because comparisons with a lower and an upper bound are both false for it.
    for (const char* bad : {"fault_500=2", "fault_drop=-0.1", "ready=abc", "waiting=1e9",
                            "fault_slow=nan", "ready="}) {
        SCOPED_TRACE(bad);
        const auto answer = browser.Get(base + "token=" + server->ControlToken() + "&" + bad);
        EXPECT_EQ(answer.status, 400);
    }
    // The control needs no player's session: the firms are made ready before the login and are on
    // the page after it.
    EXPECT_EQ(browser.Get(base + "token=" + server->ControlToken() + "&ready=3").status, 200);
    LogIn();
    Scan(browser.Get(Url(Site::Game, U8(game::RunwaysPath))));
    EXPECT_EQ(Count(Service), " 3");
}

TEST(SimMasking, PasswordValuesAreMasked) {
    // The escaped ampersand belongs to the value, so the mask runs on to the real one and leaves z
    // as it was.
    EXPECT_EQ(sim::MaskSecrets("/mysite/?name=a&password=x%26y&z=1"),
              "/mysite/?name=a&password=***&z=1");
    // An empty value is masked too, and xpassword is left alone because the whole name has to
    // match.
    EXPECT_EQ(sim::MaskSecrets("/p?password=&xpassword=1"), "/p?password=***&xpassword=1");
}
