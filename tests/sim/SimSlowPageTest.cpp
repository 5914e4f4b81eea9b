// A slow page lets go of the simulator while it waits, so the other requests are answered
// meanwhile (as a slow game server would): a change made during the wait shows on the
// slow page itself.
#include "SimServer.h"

#include "GamePages.h"
#include "Pages.h"
#include "SimClient.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tarmaq;
using namespace tarmaq::test;
using Site = sim::SimServer::Site;
using sim::U8;
namespace game = bot::game;

TEST(SimSlowPage, OtherRequestsAreAnsweredWhileItWaits) {
    sim::SimOptions options;
    options.port = 0;
    sim::SimServer server(options);
    ASSERT_TRUE(server.Start()) << server.Error();
    const auto url = [&](const std::string& path) { return server.Url(Site::Game) + path; };
    const auto control = url("/__sim/control?token=" + server.ControlToken() + "&");

    SimClient player;
    const auto in =
        player.Post(url(U8(game::LoginPath)), {{"login", "demo"}, {"password", "demo"}});
    ASSERT_EQ(in.url, url(U8(game::RunwaysPath)));
    SimClient tests;
    const auto set =
        tests.Get(control + "ready=0&clear_requests=1&fault_slow=1&fault_slow_ms=3000");
    ASSERT_EQ(set.status, 200) << set.body;

    SimAnswer slow;
    std::thread page([&] { slow = player.Get(url(U8(game::RunwaysPath))); });
    // The request is seen (under the lock) before its wait begins; the simulator's own
    // endpoints meet no faults.
    const auto seen = [&] {
        return tests.Get(url("/__sim/state")).body.find(U8(game::RunwaysPath)) != std::string::npos;
    };
    for (int tries = 0; !seen() && tries < 500; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(tests.Get(control + "ready=3").status, 200);
    page.join();

    EXPECT_EQ(slow.status, 200);
    const auto count =
        U8(game::ServiceLabel) + " " + U8(game::CountOpen) + "3" + U8(game::CountClose);
    EXPECT_NE(slow.body.find(count), std::string::npos)
        << "the firms made ready during the wait are on the page\n"
        << slow.body;
}
