// The bridge's books without a browser: each case is what the engine and the bot do, in
// order, and what the bot is told and the engine is asked. The fake engine's watchdog and
// wake waits fire only while they run, as timers do, so a book that forgets to stop one
// tells a load twice.
#include "LoadBook.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace tarmaq::browser;
using Kind = LoadOutcome::Kind;
using Status = LoadBook::End::Status;

namespace {

constexpr int WatchdogMs = 45000;

std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// What the engine did of what the book asked, in order: "load a", "blank", "discard",
// "activate", "stop", "refuse elsewhere" (a redirect not followed), and for a read of the
// page "read" or "nothing to read".
class FakeEngine : public LoadBook::Engine {
public:
    std::vector<std::string> seen;
    std::vector<LoadOutcome> told;
    bool viewShown = false;
    bool active = true;
    bool refusesDiscard = false;
    bool watchdogRuns = false;
    int wakeWaits = 0; // started and not yet over

    void Load(const std::u16string& url) override { seen.push_back("load " + Narrow(url)); }
    void LoadBlank() override { seen.push_back("blank"); }
    bool Discard() override {
        seen.push_back("discard");
        active = refusesDiscard;
        return !refusesDiscard;
    }
    void Activate() override {
        seen.push_back("activate");
        active = true;
    }
    bool PageActive() const override { return active; }
    bool ViewShown() const override { return viewShown; }
    void StartWatchdog() override { watchdogRuns = true; }
    void StopWatchdog() override { watchdogRuns = false; }
    void StartWakeWait() override { ++wakeWaits; }
    void StopLoading() override { seen.push_back("stop"); }
    void Report(LoadOutcome outcome) override { told.push_back(std::move(outcome)); }
};

// What happens, in order: the bot's calls, the engine's events, the timers (they fire only
// while they run), the window, a read of the page.
enum class Type {
    Navigate,
    Rest,
    Wake,
    Start,
    End,
    Redirect, // a main-frame redirect asked
    RendererEnds,
    Watchdog,
    WakeWait,
    Show,
    Hide,
    RefuseDiscard, // from now on the engine keeps the page when asked to let it go
    Read
};
struct Event {
    Type type;
    std::u16string url = {};
    LoadBook::End end = {};
};

Event Nav(std::u16string url) {
    return {Type::Navigate, std::move(url)};
}
Event Redirect(std::u16string url) {
    return {Type::Redirect, std::move(url)};
}
// The engine tells the HTTP status of every answer, a success's too.
Event Ok(int status) {
    return {Type::End, {}, {Status::Succeeded, status, false, {}}};
}
Event Fail(int status) {
    return {Type::End, {}, {Status::Failed, status, false, "http error"}};
}
const Event NetFail{Type::End, {}, {Status::Failed, 0, false, "connection refused"}};
const Event Aborted{Type::End, {}, {Status::Failed, 0, true, "aborted"}};
const Event Stopped{Type::End, {}, {Status::Stopped, 0, false, {}}};
const Event Start{Type::Start};
const Event RendererEnds{Type::RendererEnds};
const Event Watchdog{Type::Watchdog};
const Event WakeWait{Type::WakeWait};
const Event Rest{Type::Rest};
const Event Wake{Type::Wake};
const Event Show{Type::Show};
const Event Hide{Type::Hide};
const Event RefuseDiscard{Type::RefuseDiscard};
const Event Read{Type::Read};

// What the bot is told of a load.
struct Told {
    Kind kind;
    bool byBot;
    int httpStatus;
    bool operator==(const Told&) const = default;
};
constexpr bool Bot = true;
constexpr bool Page = false; // a click or the page's own script

void PrintTo(const Told& t, std::ostream* os) {
    static const char* const kinds[] = {"Succeeded", "Failed", "NeverCompleted", "RendererGone",
                                        "Superseded"};
    *os << "{" << kinds[int(t.kind)] << ", " << (t.byBot ? "Bot" : "Page") << ", " << t.httpStatus
        << "}";
}

struct Case {
    const char* name;
    std::vector<Event> events;
    std::vector<Told> told;
    std::vector<std::string> seen;
};

// The fence lets the bot's redirects go anywhere but "elsewhere".
void Play(const Case& c) {
    SCOPED_TRACE(c.name);
    FakeEngine engine;
    LoadBook book(engine);
    book.SetRedirectFence(
        [](const std::u16string& url) { return url.rfind(u"elsewhere", 0) != 0; });
    for (const auto& e : c.events) {
        switch (e.type) {
        case Type::Navigate:
            book.NavigateTo(e.url);
            break;
        case Type::Rest:
            book.Rest();
            break;
        case Type::Wake:
            book.Wake();
            break;
        case Type::Start:
            book.LoadStarted();
            break;
        case Type::End:
            book.LoadEnded(e.end);
            break;
        case Type::Redirect:
            if (!book.RedirectAsked(e.url))
                engine.seen.push_back("refuse " + Narrow(e.url));
            break;
        case Type::RendererEnds:
            book.RenderProcessEnded();
            break;
        case Type::Watchdog:
            if (std::exchange(engine.watchdogRuns, false))
                book.WatchdogFired(WatchdogMs);
            break;
        case Type::WakeWait:
            if (engine.wakeWaits > 0) {
                --engine.wakeWaits;
                book.WakeWaitOver();
            }
            break;
        case Type::Show:
            engine.viewShown = true;
            break;
        case Type::Hide:
            engine.viewShown = false;
            break;
        case Type::RefuseDiscard:
            engine.refusesDiscard = true;
            break;
        case Type::Read:
            engine.seen.push_back(book.RendererGone() ? "nothing to read" : "read");
            break;
        }
    }
    std::vector<Told> told;
    for (const auto& o : engine.told)
        told.push_back({o.kind, o.byBot, o.httpStatus});
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(engine.seen, c.seen);
}

} // namespace

// Which load is the bot's, and that each is told once however its stretch of loading goes.
TEST(LoadBookTest, EachLoadIsToldOnceAsWhoseItIs) {
    const Case cases[] = {
        {"the bot's load, and the watchdog stopped with it",
         {Nav(u"a"), Start, Ok(200), Watchdog},
         {{Kind::Succeeded, Bot, 200}},
         {"load a"}},
        {"a page that is not there",
         {Nav(u"a"), Start, Fail(404), Watchdog},
         {{Kind::Failed, Bot, 404}},
         {"load a"}},
        {"a server that cannot answer now",
         {Nav(u"a"), Start, Fail(503), Watchdog},
         {{Kind::Failed, Bot, 503}},
         {"load a"}},
        {"no connection",
         {Nav(u"a"), Start, NetFail, Watchdog},
         {{Kind::Failed, Bot, 0}},
         {"load a"}},
        {"the page's own load", {Start, Ok(200)}, {{Kind::Succeeded, Page, 200}}, {}},
        {"the page moves by itself after the bot's load",
         {Nav(u"a"), Start, Ok(200), Start, Ok(200)},
         {{Kind::Succeeded, Bot, 200}, {Kind::Succeeded, Page, 200}},
         {"load a"}},
        {"the bot's next navigation is the next load that starts",
         {Nav(u"a"), Start, Ok(200), Nav(u"b"), Start, Fail(404)},
         {{Kind::Succeeded, Bot, 200}, {Kind::Failed, Bot, 404}},
         {"load a", "load b"}},
        {"a navigation during the bot's load takes it over: one end for both",
         {Nav(u"a"), Start, Nav(u"b"), Ok(200), Watchdog},
         {{Kind::Succeeded, Bot, 200}},
         {"load a", "load b"}},
        {"a navigation during the page's own load makes it the bot's",
         {Start, Nav(u"a"), Ok(200)},
         {{Kind::Succeeded, Bot, 200}},
         {"load a"}},
        {"an aborted load is no end: the one that replaced it is told",
         {Nav(u"a"), Start, Aborted, Ok(200)},
         {{Kind::Succeeded, Bot, 200}},
         {"load a"}},
        {"a stop is no end: the watchdog tells it and stops the load",
         {Nav(u"a"), Start, Stopped, Watchdog},
         {{Kind::NeverCompleted, Bot, 0}},
         {"load a", "stop"}},
        {"a load the watchdog gave up on is not told again when it ends",
         {Nav(u"a"), Start, Watchdog, Stopped, Ok(200)},
         {{Kind::NeverCompleted, Bot, 0}},
         {"load a", "stop"}},
        {"a load that starts after the watchdog gave up is not the bot's",
         {Nav(u"a"), Watchdog, Start, Ok(200)},
         {{Kind::NeverCompleted, Bot, 0}, {Kind::Succeeded, Page, 200}},
         {"load a", "stop"}},
    };
    for (const auto& c : cases)
        Play(c);
}

// Only the bot's own load is held to the fence; a refused redirect is its failed end.
TEST(LoadBookTest, TheBotsRedirectsAreHeldToTheFence) {
    const Case cases[] = {
        {"a redirect the fence allows is followed",
         {Nav(u"a"), Start, Redirect(u"b"), Ok(200)},
         {{Kind::Succeeded, Bot, 200}},
         {"load a"}},
        {"a redirect elsewhere fails the load, told once, the watchdog stopped",
         {Nav(u"a"), Start, Redirect(u"elsewhere"), NetFail, Watchdog},
         {{Kind::Failed, Bot, 0}},
         {"load a", "refuse elsewhere"}},
        {"a redirect elsewhere before the bot's load has started",
         {Nav(u"a"), Redirect(u"elsewhere"), Start, Ok(200)},
         {{Kind::Failed, Bot, 0}, {Kind::Succeeded, Page, 200}},
         {"load a", "refuse elsewhere"}},
        {"the page's own redirect is not held to it",
         {Start, Redirect(u"elsewhere"), Ok(200)},
         {{Kind::Succeeded, Page, 200}},
         {}},
        {"nor one after the bot's load was told",
         {Nav(u"a"), Start, Ok(200), Redirect(u"elsewhere")},
         {{Kind::Succeeded, Bot, 200}},
         {"load a"}},
        {"the page's own load that the bot took over is",
         {Start, Nav(u"a"), Redirect(u"elsewhere")},
         {{Kind::Failed, Bot, 0}},
         {"load a", "refuse elsewhere"}},
    };
    for (const auto& c : cases)
        Play(c);
}

// A render process that ends takes the load with it; reads fail until the next load starts.
TEST(LoadBookTest, AnEndedRenderProcessEndsTheLoad) {
    const Case cases[] = {
        {"during the bot's load: told once, the watchdog stopped",
         {Nav(u"a"), Start, RendererEnds, NetFail, Watchdog, Read},
         {{Kind::RendererGone, Bot, 0}},
         {"load a", "nothing to read"}},
        {"with nothing loading, then the next load brings the page back",
         {Nav(u"a"), Start, Ok(200), RendererEnds, Read, Nav(u"b"), Read, Start, Read, Ok(200)},
         {{Kind::Succeeded, Bot, 200}, {Kind::RendererGone, Bot, 0}, {Kind::Succeeded, Bot, 200}},
         {"load a", "nothing to read", "load b", "nothing to read", "read"}},
        {"before the bot's load has started: what starts then is not the bot's",
         {Nav(u"a"), RendererEnds, Start, Ok(200)},
         {{Kind::RendererGone, Bot, 0}, {Kind::Succeeded, Page, 200}},
         {"load a"}},
        {"let go at rest: nobody is told, and the page is not taken for gone",
         {Rest, RendererEnds, Start, Ok(200), RendererEnds, Read},
         {},
         {"blank", "discard", "read"}},
        {"while a woken page reloads: told",
         {Rest, Start, Ok(200), Wake, RendererEnds, Read},
         {{Kind::RendererGone, Bot, 0}},
         {"blank", "discard", "activate", "nothing to read"}},
    };
    for (const auto& c : cases)
        Play(c);
}

// The page rests only when nothing is under way and nobody looks; the blank page first.
TEST(LoadBookTest, ThePageRestsOnlyWhenNothingNeedsIt) {
    const Case cases[] = {
        {"a blank page, then let go; nobody is told of either",
         {Nav(u"a"), Start, Ok(200), Rest, Start, Ok(200)},
         {{Kind::Succeeded, Bot, 200}},
         {"load a", "blank", "discard"}},
        {"not before the bot's load is told",
         {Nav(u"a"), Rest, Start, Rest, Ok(200), Rest},
         {{Kind::Succeeded, Bot, 200}},
         {"load a", "blank"}},
        {"not while the view is shown", {Show, Rest, Hide, Rest}, {}, {"blank"}},
        {"shown while the blank page loads: it stays awake, and rests once hidden",
         {Rest, Show, Start, Ok(200), Rest, Hide, Rest, Start, Ok(200)},
         {},
         {"blank", "blank", "discard"}},
        {"a blank page that fails: awake, and it may rest again",
         {Rest, Start, NetFail, Rest, Start, Ok(200)},
         {},
         {"blank", "blank", "discard"}},
        {"asked twice: one blank page",
         {Rest, Rest, Start, Ok(200), Rest},
         {},
         {"blank", "discard"}},
        {"an engine that keeps the page: awake, and the bot's load goes at once",
         {RefuseDiscard, Rest, Start, Ok(200), Nav(u"a"), Start, Ok(200)},
         {{Kind::Succeeded, Bot, 200}},
         {"blank", "discard", "load a"}},
    };
    for (const auto& c : cases)
        Play(c);
}

// Waking, by the window or by the bot's navigation, at any point of the way to rest: the
// page's own reloads are nobody's, and the bot's load is told once, as the bot's.
TEST(LoadBookTest, WakingCrossesNoLoad) {
    const Case cases[] = {
        {"woken at rest: its reload is nobody's, and it rests again",
         {Rest, Start, Ok(200), Wake, Wake, Start, Ok(200), Rest, Start, Ok(200)},
         {},
         {"blank", "discard", "activate", "blank", "discard"}},
        {"woken while the blank page loads: not let go, and it rests again",
         {Rest, Wake, Start, Ok(200), Rest, Start, Ok(200)},
         {},
         {"blank", "blank", "discard"}},
        {"a navigation while the blank page loads waits for it",
         {Rest, Nav(u"a"), Start, Ok(200), Start, Ok(200), WakeWait},
         {{Kind::Succeeded, Bot, 200}},
         {"blank", "load a"}},
        {"woken, then a navigation, while the blank page loads",
         {Rest, Wake, Nav(u"a"), Start, Ok(200), Start, Ok(200)},
         {{Kind::Succeeded, Bot, 200}},
         {"blank", "load a"}},
        {"a navigation, then woken, while the blank page loads",
         {Rest, Nav(u"a"), Wake, Start, Ok(200), Start, Ok(200)},
         {{Kind::Succeeded, Bot, 200}},
         {"blank", "load a"}},
        {"a blank page that does not come: the wake wait lets the bot's load go",
         {Rest, Nav(u"a"), WakeWait, Start, Ok(200)},
         {{Kind::Succeeded, Bot, 200}},
         {"blank", "load a"}},
        {"two navigations while the blank page loads: the last one is loaded",
         {Rest, Nav(u"a"), Nav(u"b"), Start, Ok(200), Start, Ok(200), WakeWait, WakeWait},
         {{Kind::Succeeded, Bot, 200}},
         {"blank", "load b"}},
        {"a navigation at rest wakes the page and waits for its reload",
         {Rest, Start, Ok(200), Nav(u"a"), Start, Ok(200), Start, Ok(200)},
         {{Kind::Succeeded, Bot, 200}},
         {"blank", "discard", "activate", "load a"}},
        {"woken, then a navigation while its reload is on its way",
         {Rest, Start, Ok(200), Wake, Nav(u"a"), Start, NetFail, Start, Fail(503)},
         {{Kind::Failed, Bot, 503}},
         {"blank", "discard", "activate", "load a"}},
        {"a reload that does not come: the wake wait lets the bot's load go",
         {Rest, Start, Ok(200), Nav(u"a"), WakeWait, Start, Ok(200)},
         {{Kind::Succeeded, Bot, 200}},
         {"blank", "discard", "activate", "load a"}},
    };
    for (const auto& c : cases)
        Play(c);
}
