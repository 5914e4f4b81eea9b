// A game that changed its pages: a fixed point the bot relies on is missing in two cycles
// in a row. Said once, with a copy of the page kept, and said again when it is back; a
// normal "not enough", a page that failed, a login page and the late reward are no change.
#include "BotCycle.h"

#include "Address.h"
#include "FakeBridge.h"
#include "PageWatch.h"
#include "TestPages.h"
#include "TestSites.h"

#include <gtest/gtest.h>

#include <map>

using namespace tarmaq;
using namespace tarmaq::bot;
using namespace tarmaq::test;
using tarmaq::test::sites::Game;
using Kind = browser::LoadOutcome::Kind;

namespace {

const std::u16string Back = u"Страницы игры снова такие, как ожидалось.";

// The game's pages by address (path and query): what each shows, or how its load fails.
struct Site {
    std::map<std::u16string, std::u16string> bodies;
    std::map<std::u16string, browser::LoadOutcome> failures;
};

struct Rig : BotListener {
    FakeBridge bridge;
    FakeHost host;
    tarmaq::test::FakeCycle cycle{bridge, host,
                                  BotConfig{u"http://portal.test", u"Playport", Game, Game}};
    std::vector<std::u16string> changes; // "path marker copy", as the listeners heard them
    int backs = 0;
    std::size_t served_ = 0; // navigations whose page has been shown

    Rig() {
        host.way = tarmaq::bot::WayIn::GameSite;
        cycle.State().BaseUrl = Game;
        cycle.AddListener(*this);
    }
    void PageChanged(const std::u16string& path, const std::u16string& marker,
                     const std::u16string& copy) override {
        changes.push_back(path + u" " + marker + u" " + copy);
    }
    void PagesAsExpected() override { ++backs; }

    // Loads what the bot navigates to until it navigates no more.
    void Serve(const Site& site) {
        for (int pages = 0; served_ < bridge.navigations.size() && pages < 20; ++pages) {
            served_ = bridge.navigations.size();
            const auto url = bridge.navigations.back(); // an earlier one was replaced
            const auto address = url.substr(Game.size());
            browser::LoadOutcome load{.kind = Kind::Succeeded,
                                      .httpStatus = 200,
                                      .url = url,
                                      .title = u"Аэропорт",
                                      .error = {}};
            if (const auto failed = site.failures.find(address); failed != site.failures.end())
                load = failed->second;
            const auto body = site.bodies.find(address);
            bridge.page = {load.title, url, body == site.bodies.end() ? u"" : body->second};
            cycle.WebDocumentComplete(load);
        }
    }
    // A cycle as the main tick begins it.
    void Cycle(const Site& site) {
        cycle.MainTimerTimer();
        Serve(site);
    }
    int Said(const std::u16string& text) const {
        return int(std::count(host.notifications.begin(), host.notifications.end(), text));
    }
};

const std::u16string NoCounts =
    Body({NoCountLine(game::ServiceLabel), NoCountLine(game::DispatcherLabel)});
const std::u16string ProfitReady =
    Body({CountLine(game::ServiceLabel, 9), NoCountLine(game::DispatcherLabel)});
const std::u16string TransitsWait =
    Body({NoCountLine(game::ServiceLabel), CountLine(game::DispatcherLabel, 9)});
const std::u16string Collect = LinkLine(game::ProfitAllLink, u"/service?action=profit") + u"\n";
const std::u16string Accept = LinkLine(game::AllowAllLink, u"/dispatcher?action=allow") + u"\n";

// The pages of a game as the bot knows them, with profit ready; with `transits`, aircraft
// wait once the profit is collected.
Site Expected(bool transits = false) {
    return {{{u"/runways", ProfitReady},
             {u"/service", ProfitReady + Collect},
             {u"/service?action=profit", transits ? TransitsWait : NoCounts},
             {u"/dispatcher", TransitsWait + Accept},
             {u"/dispatcher?action=allow", NoCounts}},
            {}};
}

Site With(std::u16string address, std::u16string body, bool transits = false) {
    Site site = Expected(transits);
    site.bodies[address] = std::move(body);
    return site;
}

TEST(PageWatch, EachFixedPointForOneCycleTwoInARowAndBack) {
    struct Case {
        const char* name;
        Site changed;
        std::u16string path;
        std::u16string_view marker; // the notice; none when the marker is empty
        bool transits = false;      // aircraft wait in the game as the bot knows it
    };
    Site failing = Expected();
    failing.failures[u"/runways"] = {.kind = Kind::Failed,
                                     .httpStatus = 500,
                                     .url = Game + u"/runways",
                                     .title = {},
                                     .error = {}};
    Site loginPage = Expected();
    loginPage.failures[u"/runways"] = {.kind = Kind::Succeeded,
                                       .httpStatus = 200,
                                       .url = Game + u"/login?next=runways",
                                       .title = {},
                                       .error = {}};
    loginPage.bodies[u"/runways"] = u"<FORM><INPUT name=\"login\"></FORM>";
    const Case cases[] = {
        {"the service label renamed",
         With(u"/runways", Body({u"<SPAN>Услуги</SPAN> (<SPAN>9</SPAN>)</A>"})), u"/runways",
         game::ServiceName},
        {"the dispatcher label gone",
         With(u"/service?action=profit", Body({NoCountLine(game::ServiceLabel)}), true),
         u"/service", game::DispatcherName},
        {"the collect link gone after enough", With(u"/service", ProfitReady), u"/service",
         game::ProfitAllLink},
        {"the accept link gone after enough", With(u"/dispatcher", TransitsWait, true),
         u"/dispatcher", game::AllowAllLink, true},
        {"not enough",
         With(u"/runways",
              Body({CountLine(game::ServiceLabel, 1), CountLine(game::DispatcherLabel, 1)})),
         u"", u""},
        {"no count beside either label", With(u"/runways", NoCounts), u"", u""},
        {"a page that failed to load", failing, u"", u""},
        {"a login page", loginPage, u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.Cycle(Expected(c.transits));
        rig.Cycle(c.changed);
        EXPECT_TRUE(rig.changes.empty()) << "one cycle may be a passing page";
        rig.Cycle(c.changed);
        if (c.marker.empty()) {
            EXPECT_TRUE(rig.changes.empty());
            EXPECT_TRUE(rig.host.pageCopies.empty());
            continue;
        }
        const auto notice = PageChangedText(c.path, c.marker); // its words: see below
        EXPECT_EQ(rig.changes, (std::vector<std::u16string>{
                                   c.path + u" " + std::u16string(c.marker) + u" copy1.html"}));
        EXPECT_EQ(rig.Said(notice), 1) << "beside the icon";
        EXPECT_NE(std::find(rig.host.statuses.begin(), rig.host.statuses.end(), notice),
                  rig.host.statuses.end());
        ASSERT_EQ(rig.host.pageCopies.size(), 1u);
        EXPECT_EQ(rig.host.pageCopies[0].first, c.path);
        EXPECT_EQ(rig.host.pageCopies[0].second,
                  c.changed.bodies.at(c.path == u"/service" && c.marker == game::DispatcherName
                                          ? u"/service?action=profit"
                                          : c.path))
            << "the page as the bot read it";

        rig.Cycle(c.changed);
        EXPECT_EQ(rig.changes.size(), 1u) << "not said again while it stays missing";
        EXPECT_EQ(rig.Said(notice), 1);

        rig.Cycle(Expected(c.transits));
        EXPECT_EQ(rig.backs, 1);
        EXPECT_NE(std::find(rig.host.statuses.begin(), rig.host.statuses.end(), Back),
                  rig.host.statuses.end());
        rig.Cycle(Expected(c.transits));
        EXPECT_EQ(rig.backs, 1) << "said once";
    }
}

// Once the accept link has been followed, a page without it is all aircraft accepted.
TEST(PageWatch, TheDispatcherPageAfterAnAcceptNeedsNoLink) {
    Rig rig;
    for (int i = 0; i < 3; ++i)
        rig.Cycle(Expected(true));
    EXPECT_TRUE(rig.changes.empty());
    EXPECT_EQ(std::count(rig.bridge.navigations.begin(), rig.bridge.navigations.end(),
                         Game + u"/dispatcher?action=allow"),
              3);
}

// Aircraft still landing when the transit wait ends are looked for again, not a change.
TEST(PageWatch, TheLateRewardIsNoChange) {
    Rig rig;
    for (int i = 0; i < 3; ++i) {
        rig.Cycle(Expected(true));
        rig.cycle.TransitTimerTimer();
        rig.Serve(Expected(true)); // the runways page, no reward link yet
        ASSERT_EQ(rig.host.retryTimer, 20000) << "looked for again later";
        rig.host.retryTimer = 0;
    }
    EXPECT_TRUE(rig.changes.empty());
}

// Two points missing, back one by one: the pages are as expected once both are back.
TEST(PageWatchCounts, BackWhenTheLastSaidPointIsFound) {
    PageWatch watch;
    EXPECT_FALSE(watch.Missing(u"a"));
    EXPECT_FALSE(watch.Missing(u"a")) << "the same cycle counts once";
    EXPECT_FALSE(watch.Missing(u"b"));
    watch.NewCycle();
    EXPECT_TRUE(watch.Missing(u"a"));
    EXPECT_TRUE(watch.Missing(u"b"));
    watch.NewCycle();
    EXPECT_FALSE(watch.Missing(u"a"));
    EXPECT_FALSE(watch.Found(u"a")) << "b is still missing";
    EXPECT_TRUE(watch.Found(u"b"));
    EXPECT_FALSE(watch.Found(u"b"));
    // Found between two misses: the count begins again.
    EXPECT_FALSE(watch.Missing(u"c"));
    watch.NewCycle();
    EXPECT_FALSE(watch.Found(u"c"));
    EXPECT_FALSE(watch.Missing(u"c"));
}

} // namespace

// The notice names what the player sees: a section by its name, a link by its caption with
// its id beside it.
TEST(PageChangedText, NamesTheSectionOrTheLinkAsThePlayerSeesIt) {
    const struct {
        std::u16string_view path, marker, text;
    } cases[] = {
        {u"/runways", game::ServiceName,
         u"Страница игры не такая, как ожидалось: на /runways нет «Сервис»."},
        {u"/service", game::ProfitAllLink,
         u"Страница игры не такая, как ожидалось: на /service нет ссылки «Собрать всю прибыль» "
         u"(profitAllLink)."},
        {u"/dispatcher", game::AllowAllLink,
         u"Страница игры не такая, как ожидалось: на /dispatcher нет ссылки «Принять все» "
         u"(allowAllLink)."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageChangedText(c.path, c.marker), c.text);
}
