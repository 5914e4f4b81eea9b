// Handlers whose waits, reads and boxes end later, from the event loop, as the real browser
// and timers end them: the gate holds the events that come meanwhile, a stop drops the
// waiting handler and whatever answers after it finds nothing to resume; and the task type
// the handlers are written in.
#include "BotCycle.h"

#include "Awaits.h"
#include "FakeBridge.h"
#include "Task.h"
#include "TestPages.h"
#include "Utf8.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tarmaq;
using namespace tarmaq::bot;
using namespace tarmaq::test;

namespace {

// ---- the task type ---------------------------------------------------------------------

// A call that answers when the test says.
struct LaterCall {
    std::vector<std::function<void(Answer<int>)>> pending;
    Answered<Answer<int>> Ask() {
        return Answered<Answer<int>>([this](auto answer) { pending.push_back(std::move(answer)); });
    }
};

// Counts the frames that are gone.
struct Alive {
    int& gone;
    ~Alive() { ++gone; }
};

Task<int> Inner(LaterCall& call, int& gone) {
    Alive alive{gone};
    const int value = co_await call.Ask();
    if (value < 0)
        throw std::runtime_error("negative");
    co_return value * 2;
}

Task<int> Outer(LaterCall& call, int& gone, int& steps) {
    Alive alive{gone};
    const int first = co_await Inner(call, gone);
    ++steps;
    const int second = co_await Inner(call, gone);
    ++steps;
    co_return first + second;
}

TEST(Task, ValuesErrorsAndDroppedFramesThroughAChain) {
    struct Case {
        const char* name;
        std::vector<int> answers; // given in turn, each once the chain waits for it
        bool dropAfterFirst;      // the chain is dropped after the first answer
        int steps;
        int framesGone; // frames destroyed by the end
        const char* outcome;
    };
    const Case cases[] = {
        {"both answered", {3, 4}, false, 2, 3, "14"},
        {"an error in the first", {-1}, false, 0, 2, "negative"},
        {"an error in the second", {3, -1}, false, 1, 3, "negative"},
        {"dropped while it waits", {3}, true, 1, 3, "dropped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LaterCall call;
        int gone = 0, steps = 0;
        std::string outcome = "dropped";
        {
            auto task = Outer(call, gone, steps);
            task.Start(nullptr);
            EXPECT_FALSE(task.Done()) << "lazy tasks run up to their first wait";
            for (const int answer : c.answers) {
                ASSERT_EQ(call.pending.size(), 1u);
                auto answerNow = std::move(call.pending.back());
                call.pending.clear();
                answerNow({answer, {}});
                if (c.dropAfterFirst)
                    break;
            }
            if (task.Done()) {
                try {
                    outcome = std::to_string(task.Result());
                } catch (const std::exception& e) {
                    outcome = e.what();
                }
            }
            if (c.dropAfterFirst) {
                ASSERT_FALSE(task.Done());
                ASSERT_EQ(call.pending.size(), 1u); // the second inner one waits
            }
        } // the task is dropped here
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(gone, c.framesGone);
        // An answer that comes after its frame is gone finds nothing to resume.
        for (auto& late : call.pending)
            late({5, {}});
        EXPECT_EQ(steps, c.steps);
    }
}

// ---- the cycle's handlers --------------------------------------------------------------

const std::u16string Base = u"http://game.test";
const std::u16string Portal = u"http://portal.test";

std::u16string Game(std::u16string_view path) {
    return Base + std::u16string(path);
}

struct WaitingHandlerTest : ::testing::Test {
    FakeBridge bridge;
    FakeHost host;
    FakeCycle cycle{bridge, host, BotConfig{Portal, u"Playport", Base, Base}};
    BotState& state = cycle.State();

    WaitingHandlerTest() {
        state.BaseUrl = Base;
        host.way = WayIn::GameSite;
        bridge.page = {u"Аэропорт", Game(game::RunwaysPath),
                       Body({CountLine(game::ServiceLabel, 9)})};
        host.holdEnds = true;
        bridge.holdReads = true;
    }
    // Ends the held waits, boxes and reads in the order they were asked for until none is
    // left, as the event loop would.
    void RunLater() {
        while (!host.heldEnds.empty() || !bridge.heldReads.empty()) {
            if (!host.heldEnds.empty())
                host.EndNext();
            else
                bridge.AnswerRead();
        }
    }
};

TEST_F(WaitingHandlerTest, EventsWhileAHandlerWaitsAreHandledAfterItInOrder) {
    SetPhases(state, {.service = 1, .step = 1});
    cycle.WebDocumentComplete();
    ASSERT_EQ(host.waits, std::vector<int>{BotCycle::SettleWaitMs});
    EXPECT_TRUE(cycle.Busy()) << "the gate is held while the handler waits";
    cycle.MainTimerTimer();
    cycle.WebDocumentComplete();
    EXPECT_EQ(host.waits.size(), 1u) << "nothing of the later events runs yet";
    EXPECT_TRUE(bridge.navigations.empty());

    host.EndNext(); // the settle wait is over: the page is read
    EXPECT_TRUE(bridge.navigations.empty());
    ASSERT_EQ(bridge.heldReads.size(), 1u);
    RunLater();
    // The first event's service check, the tick's runways page, the second event's check.
    EXPECT_EQ(bridge.navigations,
              (std::vector<std::u16string>{Game(game::ServicePath), Game(game::RunwaysPath),
                                           Game(game::ServicePath)}));
    EXPECT_EQ(host.waits.size(), 2u);
    EXPECT_FALSE(cycle.Busy());
}

TEST_F(WaitingHandlerTest, AStopDropsTheWaitingHandlerAndWhatAnswersLaterDoesNothing) {
    enum class At { SettleWait, Read, LoginBox };
    for (const At at : {At::SettleWait, At::Read, At::LoginBox}) {
        SCOPED_TRACE(int(at));
        cycle.Begin(WayIn::GameSite);
        bridge.navigations.clear();
        host.journal.clear();
        if (at == At::LoginBox) {
            SetPhases(state, {.login = 1});
            bridge.page.url = Game(game::LoginPath);
            cycle.WebDocumentComplete();
            host.EndNext(); // the settle wait
            bridge.AnswerRead();
            host.EndNext(); // the wait for the game's form
            bridge.AnswerRead();
            ASSERT_EQ(host.loginMessages.size(), 1u);
            ASSERT_EQ(host.heldEnds.size(), 1u); // the box is open
        } else {
            SetPhases(state, {.service = 1, .step = 1});
            bridge.page.url = Game(game::RunwaysPath);
            cycle.WebDocumentComplete();
            if (at == At::Read)
                host.EndNext();
            ASSERT_EQ(host.heldEnds.size() + bridge.heldReads.size(), 1u);
        }
        ASSERT_TRUE(cycle.Busy());
        cycle.Stop();
        EXPECT_FALSE(cycle.Busy()) << "dropped where it waited";
        const auto journal = host.journal;
        RunLater(); // the wait, the read or the box ends after all
        EXPECT_EQ(host.journal, journal) << "nothing more of the stopped run's";
        EXPECT_TRUE(bridge.navigations.empty());
        EXPECT_TRUE(host.errors.empty());

        // The next run is not held by anything of the stopped one.
        cycle.Begin(WayIn::GameSite);
        EXPECT_EQ(bridge.navigations.size(), 1u);
        cycle.MainTimerTimer();
        EXPECT_EQ(host.notes.end(), std::find(host.notes.begin(), host.notes.end(),
                                              std::u16string(BotCycle::TickDroppedText)))
            << "no box of the stopped run's holds the ticks";
        cycle.Stop();
        RunLater();
        host = FakeHost{};
        host.way = WayIn::GameSite;
        host.holdEnds = true;
        bridge.navigations.clear();
    }
}

TEST_F(WaitingHandlerTest, ANewStartWhileAHandlerWaitsGoesOnAtOnce) {
    SetPhases(state, {.service = 1, .step = 1});
    cycle.WebDocumentComplete();
    ASSERT_TRUE(cycle.Busy());
    cycle.Begin(WayIn::GameSite); // a Start while the old run's handler waits
    EXPECT_EQ(bridge.navigations, std::vector<std::u16string>{Game(game::LoginPath)});
    bridge.page.url = Game(game::LoginPath);
    cycle.WebDocumentComplete(); // its login page: handled now, not behind the old handler
    EXPECT_EQ(host.waits.size(), 2u);
    RunLater();
    EXPECT_EQ(host.loginMessages.size(), 1u);
    EXPECT_EQ(bridge.navigations.size(), 1u) << "nothing of the old run's service check";
}

TEST_F(WaitingHandlerTest, WhileTheErrorBoxIsOpenEventsRunAndARetryWaitsForIt) {
    SetPhases(state, {.service = 1, .step = 1});
    host.serviceThreshold = u"x";
    cycle.WebDocumentComplete();
    host.EndNext();
    bridge.AnswerRead(); // the count is read: the error box opens and stays open
    ASSERT_EQ(host.errors.size(), 1u);
    ASSERT_EQ(host.heldEnds.size(), 1u);
    EXPECT_FALSE(cycle.Busy()) << "the handler has ended";

    // Another error meanwhile is only reported.
    host.serviceThreshold = u"y";
    cycle.WebDocumentComplete();
    ASSERT_EQ(host.heldEnds.size(), 2u);
    host.EndNewest(); // its settle wait
    bridge.AnswerRead();
    EXPECT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.reportedErrors.size(), 1u);

    // A failed page, and its retry pause ends while the box is open.
    host.serviceThreshold = u"5";
    browser::LoadOutcome failed;
    failed.kind = browser::LoadOutcome::Kind::Failed;
    failed.httpStatus = 500;
    state.TargetUrl = Game(game::RunwaysPath);
    cycle.WebDocumentComplete(failed);
    ASSERT_GT(host.retryTimer, 0);
    cycle.RetryTimerTimer();
    EXPECT_TRUE(bridge.navigations.empty()) << "no retry while the box is open";

    ASSERT_EQ(host.heldEnds.size(), 1u);
    host.EndNext(); // the box is closed: the retry comes now
    EXPECT_EQ(bridge.navigations, std::vector<std::u16string>{Game(game::RunwaysPath)});
    EXPECT_FALSE(cycle.Busy());
}

} // namespace
