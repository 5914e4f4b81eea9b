// What each kind of cycle leaves in the journal: the bot driven through its pages by a
// scripted browser, the journal a real file.
#include "JournalRecorder.h"

#include "BotCycle.h"
#include "FakeBridge.h"
#include "JournalCsv.h"
#include "TempDir.h"
#include "TestPages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace tarmaq;
using namespace tarmaq::test;
using journal::CycleRow;
using journal::JournalRecorder;

namespace {

const std::u16string Game = u"http://game.test";
const std::u16string Portal = u"http://portal.test";
const std::u16string PortalGame = u"http://portal-game.test";

// A row's figures as the CSV has them, from `way` on (the times differ from run to run).
std::string Figures(const CycleRow& row) {
    const auto record = journal::CsvRecord(row);
    auto at = record.find(',');
    at = record.find(',', at + 1);
    return record.substr(at + 1);
}

// The runways page with both counts, and the given action links.
std::u16string Runways(int firms, int transits,
                       std::initializer_list<std::u16string_view> links = {}) {
    std::u16string body =
        Body({CountLine(game::ServiceLabel, firms), CountLine(game::DispatcherLabel, transits)});
    for (const auto id : links)
        body += LinkLine(id, u"/runways?action=" + std::u16string(id)) + u"\n";
    return body;
}
browser::LoadOutcome Outcome(browser::LoadOutcome::Kind kind, int status = 0) {
    browser::LoadOutcome load;
    load.kind = kind;
    load.httpStatus = status;
    return load;
}
browser::LoadOutcome PortalPage(std::u16string path, std::u16string title) {
    browser::LoadOutcome load;
    load.url = Portal + path;
    load.title = std::move(title);
    return load;
}

std::u16string Link(std::u16string_view id) {
    return Body({LinkLine(id, u"/act?" + std::u16string(id))});
}

// A page of the journal in its write-ahead log, with the frame's header.
constexpr std::uintmax_t LogFrameBytes = 4096 + 24;

struct RecorderTest : ::testing::Test {
    TempDir dir;
    std::int64_t clock = 1'800'000'000;
    std::vector<std::string> said;
    std::vector<CycleRow> ended;
    std::unique_ptr<JournalRecorder> recorder = MakeRecorder();
    FakeBridge bridge;
    FakeHost host;
    tarmaq::test::FakeCycle cycle{bridge, host,
                                  bot::BotConfig{Portal, u"Playport", Game, PortalGame}};
    bot::BotState& state = cycle.State();

    RecorderTest() {
        host.way = tarmaq::bot::WayIn::GameSite;
        cycle.AddListener(*recorder);
    }
    std::unique_ptr<JournalRecorder> MakeRecorder() {
        auto made = std::make_unique<JournalRecorder>(
            dir / "journal.db", [this] { return clock += 5; },
            [](std::string text) {
                for (auto at = text.find("s3cret"); at != std::string::npos;
                     at = text.find("s3cret"))
                    text.replace(at, 6, "***");
                return text;
            },
            [this](const std::string& text) { said.push_back(text); });
        made->OnCycleEnded = [this](const CycleRow& row) { ended.push_back(row); };
        return made;
    }

    // A page of the bot's has loaded.
    void Loaded(std::u16string body, browser::LoadOutcome load = {}) {
        bridge.page = {load.title.empty() ? u"Аэропорт" : load.title,
                       load.url.empty() ? Game + u"/page" : load.url, std::move(body)};
        cycle.WebDocumentComplete(load);
    }
    void RetryTick() {
        ASSERT_GT(host.retryTimer, 0);
        host.retryTimer = 0;
        cycle.RetryTimerTimer();
    }
    // What a whole cycle tells the journal, straight to it: eight writes. With
    // `eachStepWritten` each is written before the next comes, its own commit, as at the
    // bot's pace (its steps come seconds apart).
    void WriteACycle(bool eachStepWritten = false) {
        const std::function<void()> steps[] = {
            [&] { recorder->CycleBegun(bot::CycleStart::MainTick, bot::WayIn::Portal); },
            [&] { recorder->CountRead(bot::Section::Service, 5, true); },
            [&] { recorder->ProfitCollected(); },
            [&] { recorder->Accepted(); },
            [&] { recorder->RewardTaken(); },
            [&] { recorder->AwardAsked(true); },
            [&] { recorder->Sent(); },
        };
        for (const auto& step : steps) {
            step();
            if (eachStepWritten)
                recorder->Flush();
        }
    }
    // Too few firms, enough aircraft: accepted, and the transit wait has ended.
    void AcceptedAndTheWaitOver() {
        Loaded(Runways(2, 7));
        Loaded(Link(game::AllowAllLink));
        Loaded(Body({u"<P>Приняты</P>"}));
        cycle.TransitTimerTimer();
    }
    // A whole transit chain from the accept on, with one key among two awards.
    void TransitChain() {
        Loaded(Link(game::AllowAllLink));
        Loaded(Body({u"<P>Приняты</P>"}));
        cycle.TransitTimerTimer();
        Loaded(Runways(0, 0, {game::RewardAllLink}));
        Loaded(Body({u"<P>Найден ключ</P>"}));
        Loaded(Body({u"<P>Найден бонус</P>"}));
        Loaded(Link(game::FuelAllLink));
        Loaded(Link(game::BoardAllLink));
        Loaded(Link(game::StartAllLink));
        Loaded(Body({u"<P>Улетели</P>"}));
    }
    // A row as read back from the file.
    CycleRow Written(std::int64_t id) {
        const journal::Journal read(dir / "journal.db", journal::Journal::Mode::Read);
        for (const auto& row : read.Cycles(0, 3))
            if (row.id == id)
                return row;
        return {};
    }
};

} // namespace

// The game's login form as the bot's load of the runways page ends on it.
browser::LoadOutcome GameLoginForm() {
    return {.kind = browser::LoadOutcome::Kind::Succeeded,
            .httpStatus = 200,
            .byBot = true,
            .url = Game + u"/login",
            .title = u"Аэропорт — вход",
            .error = {}};
}

TEST_F(RecorderTest, EachPathOfACycleLeavesItsRow) {
    struct Case {
        const char* name;
        std::function<void(RecorderTest&)> cycle; // from the main tick's runways page on
        std::string figures; // way,outcome,firms_ready,profit_collected,transits_waiting,accepts,
                             // rewards,awards,keys,sent,failed_loads,relogins,aircraft_accepted
    };
    const Case cases[] = {
        {"done: profit and a whole chain",
         [](RecorderTest& t) {
             t.Loaded(Runways(9, 7));
             t.Loaded(Link(game::ProfitAllLink));
             t.Loaded(Runways(0, 7));
             t.TransitChain();
         },
         "game,done,9,1,7,1,1,2,1,1,0,0,7"},
        {"done: profit only, too few aircraft",
         [](RecorderTest& t) {
             t.Loaded(Runways(9, 2));
             t.Loaded(Link(game::ProfitAllLink));
             t.Loaded(Runways(0, 2));
         },
         "game,done,9,1,2,0,0,0,0,0,0,0,0"},
        {"idle: nothing enough", [](RecorderTest& t) { t.Loaded(Runways(2, 1)); },
         "game,idle,2,0,1,0,0,0,0,0,0,0,0"},
        {"idle: the sections show no count",
         [](RecorderTest& t) {
             t.Loaded(Body({NoCountLine(game::ServiceLabel), NoCountLine(game::DispatcherLabel)}));
         },
         "game,idle,0,0,0,0,0,0,0,0,0,0,0"},
        {"stalled: no section on the page",
         [](RecorderTest& t) { t.Loaded(Body({u"<P>Технические работы</P>"})); },
         "game,stalled,,0,,0,0,0,0,0,0,0,0"},
        {"stalled: no collect link",
         [](RecorderTest& t) {
             t.Loaded(Runways(9, 2));
             t.Loaded(Body({u"<P>Сервис</P>"}));
         },
         "game,stalled,9,0,,0,0,0,0,0,0,0,0"},
        {"stalled: no accept link",
         [](RecorderTest& t) {
             t.Loaded(Runways(2, 7));
             t.Loaded(Body({u"<P>Диспетчерская</P>"}));
         },
         "game,stalled,2,0,7,0,0,0,0,0,0,0,0"},
        {"stalled: no reward after three looks",
         [](RecorderTest& t) {
             t.AcceptedAndTheWaitOver();
             for (int look = 0; look < 3; ++look) {
                 t.Loaded(Runways(0, 0));
                 t.RetryTick();
             }
             t.Loaded(Runways(0, 0));
         },
         "game,stalled,2,0,7,1,0,0,0,0,0,0,7"},
        {"stalled: no fuel link",
         [](RecorderTest& t) {
             t.AcceptedAndTheWaitOver();
             t.Loaded(Runways(0, 0, {game::RewardAllLink}));
             t.Loaded(Body({u"<P>Пусто</P>"}));
         },
         "game,stalled,2,0,7,1,1,0,0,0,0,0,7"},
        {"stalled: no send link",
         [](RecorderTest& t) {
             t.AcceptedAndTheWaitOver();
             t.Loaded(Runways(0, 0, {game::RewardAllLink}));
             t.Loaded(Link(game::FuelAllLink));
             t.Loaded(Link(game::BoardAllLink));
             t.Loaded(Body({u"<P>Пусто</P>"}));
         },
         "game,stalled,2,0,7,1,1,0,0,0,0,0,7"},
        {"a failed load retried, then done",
         [](RecorderTest& t) {
             t.Loaded(Runways(9, 2));
             t.Loaded({}, Outcome(browser::LoadOutcome::Kind::Failed, 503));
             t.RetryTick();
             t.Loaded(Link(game::ProfitAllLink));
             t.Loaded(Runways(0, 2));
         },
         "game,done,9,1,2,0,0,0,0,0,1,0,0"},
        {"a page that never loads: stalled",
         [](RecorderTest& t) {
             t.Loaded(Runways(9, 2));
             for (int tries = 0; tries < 3; ++tries) {
                 t.Loaded({}, Outcome(browser::LoadOutcome::Kind::NeverCompleted));
                 t.RetryTick();
             }
             t.Loaded({}, Outcome(browser::LoadOutcome::Kind::NeverCompleted));
         },
         "game,stalled,9,0,,0,0,0,0,0,4,0,0"},
        {"stopped in the transit wait",
         [](RecorderTest& t) {
             t.Loaded(Runways(2, 7));
             t.Loaded(Link(game::AllowAllLink));
             t.Loaded(Body({u"<P>Приняты</P>"}));
             t.cycle.Stop();
         },
         "game,stopped,2,0,7,1,0,0,0,0,0,0,7"},
        {"waiting for \"Войти\": the game's form came instead of the runways",
         [](RecorderTest& t) { t.Loaded(u"<FORM></FORM>", GameLoginForm()); },
         "game,waiting_login,,0,,0,0,0,0,0,0,0,0"},
        {"the game's form came back twice after the player's \"Войти\": the login refused",
         [](RecorderTest& t) {
             t.host.onRefusedLogin = [&t] { t.cycle.Stop(); }; // as the window stops the bot
             t.Loaded(u"<FORM></FORM>", GameLoginForm());
             browser::LoadOutcome again = GameLoginForm();
             again.byBot = false; // the player's own "Войти"
             t.Loaded(u"<P>Неверный логин или пароль.</P>", again);
             t.Loaded(u"<P>Неверный логин или пароль.</P>", again);
             ASSERT_EQ(t.host.refusedLogins.size(), 1u);
         },
         "game,login_refused,,0,,0,0,0,0,0,0,0,0"},
        {"the player pressed \"Войти\", then nothing was enough",
         [](RecorderTest& t) {
             t.Loaded(u"<FORM></FORM>", GameLoginForm());
             browser::LoadOutcome in{.kind = browser::LoadOutcome::Kind::Succeeded,
                                     .httpStatus = 200,
                                     .byBot = false,
                                     .url = Game + u"/runways",
                                     .title = u"Аэропорт",
                                     .error = {}};
             t.Loaded(Runways(2, 1), in);
         },
         "game,idle,2,0,1,0,0,0,0,0,0,0,0"},
        {"aircraft an earlier chain left, sent",
         [](RecorderTest& t) {
             t.Loaded(Runways(2, 1, {game::BoardAllLink}));
             t.Loaded(Link(game::StartAllLink));
             t.Loaded(Runways(2, 1));
         },
         "game,done,2,0,1,0,0,0,0,1,0,0,0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host = FakeHost{};
        host.way = tarmaq::bot::WayIn::GameSite;
        cycle.Begin(tarmaq::bot::WayIn::GameSite);
        cycle.MainTimerTimer(); // the Start's cycle ends, this one begins
        recorder->Flush();
        ended.clear();
        c.cycle(*this);
        if (!cycle.Stopped())
            cycle.MainTimerTimer();
        recorder->Flush();
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(Figures(ended[0]), c.figures);
        EXPECT_EQ(Written(ended[0].id), ended[0]) << "the file holds the row as it ended";
        EXPECT_GT(*ended[0].ended, ended[0].started);
    }
    EXPECT_TRUE(said.empty());
}

TEST_F(RecorderTest, ARelogInIsCountedInItsCycle) {
    host.way = tarmaq::bot::WayIn::Portal;
    const auto loginPage = PortalPage(u"/registration/?r=reg/loginform", u"Вход на портал");
    cycle.Begin(tarmaq::bot::WayIn::Portal);
    Loaded(Body({}), loginPage);
    Loaded(Body({}), PortalPage(u"/mysite/", u"Профиль"));
    browser::LoadOutcome inTheGame;
    inTheGame.url = PortalGame + u"/runways";
    Loaded(Runways(0, 0), inTheGame); // in the game: a login page from now on is an ended session
    cycle.MainTimerTimer();
    Loaded(Body({}), loginPage);
    EXPECT_EQ(host.Status(), u"Сессия завершена, авторизуемся заново...");
    recorder->Flush();
    ASSERT_TRUE(recorder->Current());
    EXPECT_EQ(recorder->Current()->relogins, 1);
    EXPECT_EQ(ended.size(), 1u) << "a re-login is no new cycle";
    const journal::Journal read(dir / "journal.db", journal::Journal::Mode::Read);
    const auto events = read.Events(10);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, journal::EventKind::Relogin);
}

TEST_F(RecorderTest, KeysFailuresAndErrorsAreKeptAsEventsWithoutTheSecret) {
    cycle.Begin(tarmaq::bot::WayIn::GameSite);
    cycle.MainTimerTimer();
    Loaded(Runways(2, 7));
    Loaded({}, Outcome(browser::LoadOutcome::Kind::Failed, 502));
    RetryTick();
    Loaded(Link(game::AllowAllLink));
    Loaded(Body({}));
    cycle.TransitTimerTimer();
    Loaded(Runways(0, 0, {game::RewardAllLink}));
    Loaded(Body({u"<P>Найден ключ</P>"}));
    host.serviceThreshold = u"s3cret"; // a threshold that is no number names its text
    cycle.MainTimerTimer();
    Loaded(Runways(9, 9));
    recorder->Flush();
    const journal::Journal read(dir / "journal.db", journal::Journal::Mode::Read);
    const auto events = read.Events(10);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].kind, journal::EventKind::FailedLoad);
    EXPECT_EQ(events[2].text, "ошибка сервера 502; повтор через 5 с");
    EXPECT_EQ(events[1].kind, journal::EventKind::Key);
    EXPECT_EQ(events[0].kind, journal::EventKind::Error);
    EXPECT_EQ(events[0].text.find("s3cret"), std::string::npos) << events[0].text;
    EXPECT_NE(events[0].text.find("***"), std::string::npos) << events[0].text;
}

TEST_F(RecorderTest, OutsideTheHoursNoCycleIsRecorded) {
    host.hours = {true, 8 * 60, 9 * 60};
    cycle.Begin(tarmaq::bot::WayIn::GameSite);
    cycle.MainTimerTimer();
    cycle.MainTimerTimer();
    recorder->Flush();
    EXPECT_TRUE(ended.empty()) << "a Start outside the hours begins no cycle: it waits for them";
    EXPECT_FALSE(recorder->Current());
    host.minuteOfDay = 8 * 60 + 30;
    cycle.MainTimerTimer();
    EXPECT_TRUE(recorder->Current());
}

// The write-ahead log is copied into the file on a thread of its own once it has grown,
// so it stays bounded however many cycles go by.
TEST_F(RecorderTest, TheLogIsCopiedIntoTheFileOffTheBotsThread) {
    constexpr int Cycles = 400;
    for (int i = 0; i < Cycles; ++i) {
        WriteACycle();
        recorder->Flush(); // the writes are in the log, and the copy asked for
        // The bot's steps leave the copy the time it needs.
        for (int wait = 0; wait < 5000 && !recorder->LogCopied(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(recorder->LogCopied()) << "cycle " << i;
    }
    const auto wal = std::filesystem::file_size(dir / "journal.db-wal");
    // Without copies these 3 200 commits would have grown the log past 12 MiB.
    EXPECT_LT(wal, (JournalRecorder::LogFramesBeforeCheckpoint + 100) * LogFrameBytes) << wal;
    const journal::Journal read(dir / "journal.db", journal::Journal::Mode::Read);
    EXPECT_EQ(read.CycleCount(), Cycles);
}

// Writes that never pause leave the thread no moment to copy the whole log; the journal's
// own connection then copies it, so the log still stays bounded.
TEST_F(RecorderTest, TheLogStaysBoundedWhenTheWritesNeverPause) {
    constexpr int Cycles = 1500;
    for (int i = 0; i < Cycles; ++i)
        WriteACycle(/* eachStepWritten */ true);
    recorder->Flush();
    const auto wal = std::filesystem::file_size(dir / "journal.db-wal");
    // 12 000 commits: past 45 MiB without it.
    EXPECT_LT(wal, (JournalRecorder::LogFramesAtMost + 100) * LogFrameBytes) << wal;
    const journal::Journal read(dir / "journal.db", journal::Journal::Mode::Read);
    EXPECT_EQ(read.CycleCount(), Cycles);
}

// The aircraft accepted are the counts beside "Диспетчерская" as each accept link was
// followed; the accepts stay the links followed.
TEST_F(RecorderTest, TheAircraftAcceptedAreTheCountsReadAtEachAccept) {
    recorder->CycleBegun(bot::CycleStart::Start, bot::WayIn::GameSite);
    recorder->CountRead(bot::Section::Service, 1, false);
    recorder->CountRead(bot::Section::Dispatcher, 5, true);
    recorder->Accepted();
    recorder->RewardTaken();
    recorder->Sent();
    recorder->LeftChainTakenOn(bot::Step::Send);
    recorder->CountRead(bot::Section::Dispatcher, 2, true);
    recorder->Accepted();
    recorder->Accepted(); // no count read since: none added
    recorder->RewardTaken();
    recorder->Sent();
    ASSERT_TRUE(recorder->Current());
    EXPECT_EQ(recorder->Current()->aircraftAccepted, 7);
    EXPECT_EQ(recorder->Current()->accepts, 3);
    recorder->CycleBegun(bot::CycleStart::MainTick, bot::WayIn::GameSite);
    recorder->Flush();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(Figures(ended[0]), "game,done,1,0,2,3,2,0,0,1,0,0,7");
    EXPECT_EQ(Written(ended[0].id).aircraftAccepted, 7);
    EXPECT_EQ(recorder->Current()->aircraftAccepted, 0) << "a new cycle counts anew";
}

// A stop or the program's end after the last of a cycle's work leaves it done; one that
// cuts the work short leaves it stopped. The stop itself is an event.
TEST_F(RecorderTest, ACycleWhoseWorkWasDoneStaysDoneWhenAStopEndsIt) {
    const struct {
        const char* name;
        std::function<void(JournalRecorder&)> told; // after the cycle has begun
        bool stop;                                  // a stop; otherwise the program ends
        journal::Outcome outcome;
    } cases[] = {
        {"profit collected, too few aircraft, then a stop",
         [](JournalRecorder& r) {
             r.CountRead(bot::Section::Service, 9, true);
             r.ProfitCollected();
             r.CountRead(bot::Section::Dispatcher, 1, false);
         },
         true, journal::Outcome::Done},
        {"a chain sent, then the program ends",
         [](JournalRecorder& r) {
             r.CountRead(bot::Section::Service, 0, false);
             r.CountRead(bot::Section::Dispatcher, 7, true);
             r.Accepted();
             r.Sent();
         },
         false, journal::Outcome::Done},
        {"stopped in the transit wait",
         [](JournalRecorder& r) {
             r.CountRead(bot::Section::Dispatcher, 7, true);
             r.Accepted();
         },
         true, journal::Outcome::Stopped},
        {"profit collected, stopped before the chain was sent",
         [](JournalRecorder& r) {
             r.CountRead(bot::Section::Service, 9, true);
             r.ProfitCollected();
             r.CountRead(bot::Section::Dispatcher, 7, true);
         },
         true, journal::Outcome::Stopped},
        {"the program ends before anything was read", [](JournalRecorder&) {}, false,
         journal::Outcome::Stopped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ended.clear();
        recorder->CycleBegun(bot::CycleStart::Start, bot::WayIn::Portal);
        const std::int64_t id = recorder->Current()->id;
        c.told(*recorder);
        if (c.stop)
            recorder->Stopped();
        else
            recorder->ProgramEnding();
        recorder->Flush();
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].outcome, c.outcome);
        EXPECT_EQ(Written(id).outcome, c.outcome);
        const journal::Journal read(dir / "journal.db", journal::Journal::Mode::Read);
        const auto events = read.Events(1);
        EXPECT_EQ(!events.empty() && events[0].kind == journal::EventKind::Stop &&
                      events[0].text == "Бот остановлен",
                  c.stop);
        if (c.stop) {
            // The event is counted with the next case's: clear the slate.
            recorder.reset();
            std::filesystem::remove(dir / "journal.db");
            std::filesystem::remove(dir / "journal.db-wal");
            std::filesystem::remove(dir / "journal.db-shm");
            recorder = MakeRecorder();
        }
    }
    EXPECT_TRUE(said.empty());
}

// Each write of the cycle under way is told with its row, for a view to show it live.
TEST_F(RecorderTest, EachWriteOfTheCycleUnderWayIsTold) {
    std::vector<CycleRow> saved;
    recorder->OnCycleSaved = [&](const CycleRow& row) { saved.push_back(row); };
    recorder->CycleBegun(bot::CycleStart::Start, bot::WayIn::GameSite);
    recorder->CountRead(bot::Section::Service, 6, true);
    recorder->ProfitCollected();
    recorder->Flush();
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[1].firmsReady, 6);
    EXPECT_FALSE(saved[1].profitCollected);
    EXPECT_TRUE(saved[2].profitCollected);
    EXPECT_EQ(saved[2].outcome, journal::Outcome::UnderWay);
    EXPECT_EQ(Written(saved[2].id), saved[2]) << "told once written";
    recorder->OnCycleSaved = nullptr;
}
