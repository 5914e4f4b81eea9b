// The simulator's pages as the bot sees them: through the real browser and the real
// scanner.
#include "BrowserFixture.h"

#include "BotState.h"
#include "PageScanner.h"
#include "Pages.h"
#include "ScanProbe.h"
#include "SimClient.h"
#include "SimServer.h"
#include "Utf8.h"

using namespace tarmaq;
using namespace tarmaq::test;
using Site = sim::SimServer::Site;
using sim::U8;
namespace game = bot::game;

namespace {

// The base fixture is built before these members and SetUp runs after them, so bridge must already
// be set by the base's constructor when scanner's initializer dereferences it. state stands before
// scanner because that initializer uses its fields.
struct SimPagesTest : BrowserFixture {
    sim::SimServer server{[] {
        sim::SimOptions o;
        o.port = 0;
        // The space and the "&" make the login below depend on correct escaping.
        o.players = {{"pilot", "p&ss word"}};
        return o;
    }()};
    bot::BotState state;
    bot::PageScanner scanner{state.PageLines, state.BaseUrl, *bridge};
    SimClient control;

    void SetUp() override {
        ASSERT_TRUE(server.Start()) << server.Error();
        // Set only once the server has started, since port 0 leaves the choice of port to the
        // system.
        state.BaseUrl = text::Utf8ToUtf16(server.Url(Site::PortalGame));
    }
    std::string Url(Site site, const std::string& path) { return server.Url(site) + path; }
    std::string Count(std::u16string_view label) { return SectionCount(scanner, label); }
    std::string Link(std::u16string_view id) { return ActionLink(scanner, id); }
};

} // namespace

TEST_F(SimPagesTest, CountsAndLinksReadThroughTheBrowser) {
    // In through the portal, as the bot goes.
    ASSERT_TRUE(Load(Url(Site::Portal, "/registration/?r=reg/loginform")));
    EXPECT_NE(Title().find(u"Вход"), std::u16string::npos);
    // p%26ss%20word decodes to "p&ss word"; a bare "&" would end the password parameter after "p".
    ASSERT_TRUE(Load(Url(Site::Portal, "/mysite/?name=pilot&password=p%26ss%20word")));
    ASSERT_TRUE(Load(Url(Site::Portal, "/app/?r=app/enter&enter=90")));
    EXPECT_EQ(text::Utf16ToUtf8(Location()), Url(Site::PortalGame, U8(game::RunwaysPath)));

    // Asked through a separate client, so the browser stays on its page and must load it again to
    // show 4 and 7.
    control.Get(
        Url(Site::Game, "/__sim/control?token=" + server.ControlToken() + "&ready=4&waiting=7"));
    ASSERT_TRUE(Load(Url(Site::PortalGame, U8(game::RunwaysPath))));
    Finish(scanner.LoadPageLines());
    EXPECT_EQ(Count(game::ServiceLabel), " 4");
    EXPECT_EQ(Count(game::DispatcherLabel), " 7");

    ASSERT_TRUE(Load(Url(Site::PortalGame, U8(game::ServicePath))));
    Finish(scanner.LoadPageLines());
    // The whole address is compared, so a link to the same path on another of the server's sites
    // would fail.
    EXPECT_EQ(Link(game::ProfitAllLink), Url(Site::PortalGame, "/service?action=profit"));

    ASSERT_TRUE(Load(Url(Site::PortalGame, U8(game::DispatcherPath))));
    Finish(scanner.LoadPageLines());
    EXPECT_EQ(Link(game::AllowAllLink), Url(Site::PortalGame, "/dispatcher?action=allow"));

    control.Get(
        Url(Site::Game, "/__sim/control?token=" + server.ControlToken() + "&ready=0&waiting=0"));
    ASSERT_TRUE(Load(Url(Site::PortalGame, U8(game::RunwaysPath))));
    Finish(scanner.LoadPageLines());
    // With zero waiting the expected answer is "nothing", not " 0"; a leftover " 4" from the
    // earlier read would fail here too.
    EXPECT_EQ(Count(game::ServiceLabel), "nothing");
    EXPECT_EQ(Count(game::DispatcherLabel), "nothing");
}
