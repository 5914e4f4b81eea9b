// The bot goes only where the game is, and types the password only on the way in's own
// site, whatever a page puts in its links.
#include "AddressFence.h"
#include "BotCycle.h"

#include "FakeBridge.h"
#include "TestPages.h"
#include "Utf8.h"

#include <gtest/gtest.h>

using namespace tarmaq;
using namespace tarmaq::bot;
using tarmaq::text::Utf16ToUtf8;
using namespace tarmaq::test;

namespace {

const std::u16string Game = u"http://127.0.0.1:8480";
const std::u16string PortalGame = u"http://127.0.0.2:8480";
const std::u16string Portal = u"http://127.0.0.3:8480";

TEST(AddressFence, OnlyTheConfiguredSchemesHostsAndPorts) {
    const AddressFence fence({Game, PortalGame, Portal, u"https://Game.Example"});
    struct Case {
        std::u16string url;
        bool allowed;
    };
    const Case cases[] = {
        {u"http://127.0.0.1:8480/runways?action=award", true},
        {u"http://127.0.0.2:8480", true},
        {u"HTTP://127.0.0.3:08480/mysite/?name=a&password=b", true},
        {u"https://game.example/login", true},
        {u"https://game.example:443/x", true},
        {u"http://127.0.0.1:8481/runways", false},          // another port
        {u"https://127.0.0.1:8480/runways", false},         // another scheme
        {u"http://127.0.0.9:8480/x", false},                // another loopback host
        {u"http://127.0.0.2:8480@127.0.0.9:8480/x", false}, // a user name before the real host
        {u"http://127.0.0.1:8480\\@evil.test/", false},
        {u"http://127.0.0.1:8480/a b", false},
        {u"http://127.0.0.1:8480/\n", false},
        {u"file:///etc/passwd", false},
        {u"javascript:location='http://127.0.0.1:8480/'", false},
        {u"data:text/html,<b>x</b>", false},
        {u"=\"file:///etc/passwd", false}, // a target the cut leaves with its "=\""
        {u"//127.0.0.1:8480/x", false},
        {u"http://[::1]:8480/", false},
        {u"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fence.Allows(c.url), c.allowed) << Utf16ToUtf8(c.url);
}

struct FenceTest : ::testing::Test {
    FakeBridge bridge;
    FakeHost host;
    tarmaq::test::FakeCycle cycle{bridge, host, BotConfig{Portal, u"Playport", Game, PortalGame}};
    BotState& state = cycle.State();
    FenceTest() { state.BaseUrl = PortalGame; }
};

TEST_F(FenceTest, ALinkOutOfTheGameIsAMissingLink) {
    struct Case {
        const char* name;
        Phases at; // the phase and step that look for the link
        std::u16string_view id;
        std::u16string href; // as written in the page
    };
    const Case cases[] = {
        {.name = "collect, a user name trick",
         .at = {.service = 1, .step = 2},
         .id = game::ProfitAllLink,
         .href = u".@127.0.0.9:8480/steal"},
        {.name = "accept, a script",
         .at = {.transit = 1, .step = 2},
         .id = game::AllowAllLink,
         .href = u"javascript:alert(1)"},
        {.name = "reward, a local file",
         .at = {.transit = 1, .step = 3},
         .id = game::RewardAllLink,
         .href = u"file:///etc/passwd"},
        {.name = "fuel, data",
         .at = {.transit = 1, .step = 4},
         .id = game::FuelAllLink,
         .href = u"data:text/html,x"},
        {.name = "board, another host",
         .at = {.transit = 1, .step = 5},
         .id = game::BoardAllLink,
         .href = u"http://127.0.0.9:8480/board"},
        {.name = "send, another port",
         .at = {.transit = 1, .step = 6},
         .id = game::StartAllLink,
         .href = u".:9/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.navigations.clear();
        host.notes.clear();
        SetPhases(state, c.at);
        state.TargetUrl = u"before";
        bridge.page.body =
            u"<P><A id=\"" + std::u16string(c.id) + u"\" href=\"" + c.href + u"\">Go</A></P>\n";
        cycle.WebDocumentComplete();
        EXPECT_TRUE(bridge.navigations.empty());
        EXPECT_EQ(state.Step, c.at.step) << "the step stalls as on a page without the link";
        EXPECT_EQ(state.ServicePhase, c.at.service);
        EXPECT_EQ(state.TransitPhase, c.at.transit);
        EXPECT_EQ(state.TargetUrl, u"before");
        ASSERT_EQ(host.notes.size(), 1u);
        EXPECT_EQ(host.notes[0].rfind(u"Ссылка вне игры не открыта: ", 0), 0u);
    }
}

TEST_F(FenceTest, ALinkWithTwoParametersIsFollowedAsTheGameMeantIt) {
    state.TransitPhase = 1;
    state.Step = 5;
    bridge.page.body = Body({LinkLine(game::BoardAllLink, u"/runways?action=board&amp;all=1")});
    cycle.WebDocumentComplete();
    EXPECT_EQ(bridge.navigations,
              (std::vector<std::u16string>{PortalGame + u"/runways?action=board&all=1"}));
    EXPECT_EQ(state.Step, 6);
}

TEST_F(FenceTest, TheLoginFormIsFilledOnlyOnTheWayInsOwnSite) {
    struct Case {
        const char* name;
        WayIn way;
        std::u16string title, url;
        bool filled;
    };
    const Case cases[] = {
        {"portal", WayIn::Portal, u"Вход на портал", Portal + u"/registration/?r=reg/loginform",
         true},
        {"portal title elsewhere", WayIn::Portal, u"Вход на портал",
         u"http://127.0.0.9:8480/registration/", false},
        {"portal title on the game's host", WayIn::Portal, u"Вход", Game + u"/login", false},
        {"game site", WayIn::GameSite, u"Вход", Game + u"/login", true},
        {"game login elsewhere", WayIn::GameSite, u"Вход", u"http://wifi.example/login", false},
        {"game login on the portal", WayIn::GameSite, u"Вход", Portal + u"/login", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state = BotState{};
        state.LoginPhase = 1;
        bridge.inputs.clear();
        bridge.navigations.clear();
        host = FakeHost{};
        host.way = c.way;
        bridge.page = {c.title, c.url, u""};
        cycle.WebDocumentComplete();
        EXPECT_EQ(!bridge.inputs.empty(), c.filled);
        EXPECT_EQ(host.loginMessages.size(), c.filled && c.way == WayIn::GameSite ? 1u : 0u);
        if (!c.filled) {
            for (const auto& url : bridge.navigations)
                EXPECT_EQ(url.find(u"s3cret"), std::u16string::npos) << "the password goes nowhere";
        }
        EXPECT_EQ(state.LoginPhase, 0);
    }
}

} // namespace
