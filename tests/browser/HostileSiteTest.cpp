// The real cycle and the real browser against a simulator whose pages try to send the bot
// elsewhere: to a local file, a script, data, another host on this machine (a listener
// there records every request), and a login page on that other host. The bot requests
// none of them and types the password nowhere but on the portal; the password travels in
// no request but the profile's own.
#include "BrowserFixture.h"

#include "BotCycle.h"
#include "HarnessHost.h"
#include "Pages.h"
#include "SimClient.h"
#include "SimServer.h"
#include "Utf8.h"

#include <httplib.h>

#include <QLoggingCategory>

#include <atomic>
#include <mutex>
#include <thread>

using namespace tarmaq;
using namespace tarmaq::test;
using Site = sim::SimServer::Site;
using sim::U8;
namespace game = bot::game;

namespace {

// Another site on this machine, where nothing of the bot's may arrive.
class Listener {
public:
    Listener() {
        server_.set_logger([this](const httplib::Request& req, const httplib::Response&) {
            std::lock_guard lock(mutex_);
            seen_.push_back(req.path);
        });
        server_.Get(".*", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "<html><head><title>Вход</title></head><body><form><input name=\"contact\">"
                "<input name=\"password\"></form></body></html>",
                "text/html; charset=utf-8");
        });
        port_ = server_.bind_to_any_port("127.0.0.9");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Listener() {
        server_.stop();
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.9:" + std::to_string(port_); }
    std::vector<std::string> Seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    httplib::Server server_;
    std::mutex mutex_;
    std::vector<std::string> seen_;
    std::thread thread_;
    int port_ = 0;
};

// Captures what the program would print (Qt's messages: the engine's console among them).
std::vector<std::string>* captured = nullptr;
void Capture(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (captured)
        captured->push_back(text.toStdString());
}

struct HostileSiteTest : BrowserFixture {
    Listener foreign;
    sim::SimServer server{[] {
        sim::SimOptions o;
        o.port = 0;
        o.players = {{"pilot", "p&ss word"}};
        return o;
    }()};
    SimClient http;
    HarnessHost host{u"p&ss word", 40};
    std::unique_ptr<test::HarnessCycle> cycle;
    bot::BotState* bot = nullptr;

    void SetUp() override {
        ASSERT_TRUE(server.Start()) << server.Error();
        cycle = std::make_unique<test::HarnessCycle>(*bridge, host,
                                                     SimConfig(server.Url(Site::Game),
                                                               server.Url(Site::PortalGame),
                                                               server.Url(Site::Portal)));
        bot = &cycle->State();
        host.onTransitTick = [this] { cycle->TransitTimerTimer(); };
        host.onRetryTick = [this] { cycle->RetryTimerTimer(); };
        bridge->SetRedirectFence(
            [this](const std::u16string& url) { return cycle->Fence().Allows(url); });
        bridge->OnDocumentComplete = [this](const browser::LoadOutcome& load) {
            cycle->WebDocumentComplete(load);
        };
    }
    std::string Control(const std::string& query) {
        return http
            .Get(server.Url(Site::Game) + "/__sim/control?token=" + server.ControlToken() + "&" +
                 query)
            .body;
    }
    std::string State() { return http.Get(server.Url(Site::Game) + "/__sim/state").body; }
    // Runs the program's event loop until the cycle rests.
    void Settle(int ms) {
        PumpFor(ms);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !cycle->Busy(); }, 10000));
    }
};

} // namespace

TEST_F(HostileSiteTest, NothingGoesOutOfTheGameAndThePasswordOnlyToTheProfile) {
    // The portal's login page is moved to the other host: the redirect is not followed.
    Control("hostile=" + foreign.Url());
    cycle->Begin(bot::WayIn::Portal);
    Settle(4000); // three compressed retries, then the bot waits for the main tick
    EXPECT_EQ(bot->LoginPhase, 1) << "no login page was handled";
    EXPECT_NE(text::Utf16ToUtf8(host.status).find("Ждем следующего цикла"), std::string::npos)
        << text::Utf16ToUtf8(host.status);

    // In for real, with the console watched.
    // Nothing to do yet: the cycle rests after the login. The profile page has a picture
    // and writes its address to the console.
    Control("hostile=0&ready=0&waiting=0&profile_extras=1");
    std::vector<std::string> printed;
    captured = &printed;
    const auto previous = qInstallMessageHandler(Capture);
    ASSERT_TRUE(PortalLogin(*cycle));
    Settle(1500);
    qInstallMessageHandler(previous);
    captured = nullptr;
    for (const auto& line : printed) {
        EXPECT_EQ(line.find("p&ss"), std::string::npos) << line;
        EXPECT_EQ(line.find("p%26ss"), std::string::npos) << line;
    }

    // Every action link of the game's pages leads out of the game now.
    Control("hostile=" + foreign.Url() + "&ready=4&waiting=7");
    cycle->MainTimerTimer(); // the service page's collect link uses a user name trick
    Settle(3000);
    EXPECT_EQ(bot->ServicePhase, 1);
    EXPECT_EQ(bot->Step, 2) << "stalled at the collect step";
    bot->ServicePhase = 0; // the accept step's link is a script
    bot->TransitPhase = 1;
    bot->Step = 2;
    bridge->NavigateTo(text::Utf8ToUtf16(server.Url(Site::PortalGame) + U8(game::DispatcherPath)));
    Settle(3000);
    EXPECT_EQ(bot->Step, 2);
    EXPECT_FALSE(host.notes.empty());
    for (const auto& note : host.notes)
        EXPECT_EQ(note.find(u"p&ss"), std::u16string::npos);

    EXPECT_TRUE(foreign.Seen().empty()) << foreign.Seen().front();
    const auto seen = State();
    EXPECT_EQ(JsonNumber(seen, "profit_collected"), 0);
    EXPECT_EQ(JsonNumber(seen, "transits_accepted"), 0);
    // The password (masked by the simulator's log) went in the profile request only: not
    // in another address, not as the Referer of the profile page's picture.
    std::size_t profile = 0, carried = 0;
    for (std::size_t at = 0; (at = seen.find("password=", at)) != std::string::npos; ++at) {
        ++carried;
        if (at >= 20 && seen.compare(at - 20, 20, "/mysite/?name=pilot&") == 0)
            ++profile;
    }
    EXPECT_EQ(profile, 1u);
    EXPECT_EQ(carried, 1u) << seen;
    EXPECT_NE(seen.find("/mysite/img/avatar.png"), std::string::npos) << "the picture was loaded";
}
