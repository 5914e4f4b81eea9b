// The journal's writes go to a thread of their own: what the file holds once the recorder
// has ended, however the writes came together, and what a file that cannot be written does
// to the recorder and its end.
#include "JournalCsv.h"
#include "JournalRecorder.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace tarmaq;
using journal::JournalRecorder;

namespace {

using Calls = std::function<void(JournalRecorder&)>;

struct Said {
    std::vector<std::string> texts;
    bool Has(const std::string& part) const {
        for (const auto& text : texts)
            if (text.find(part) != std::string::npos)
                return true;
        return false;
    }
};

std::unique_ptr<JournalRecorder> MakeRecorder(const std::filesystem::path& file, Said& said,
                                              JournalRecorder::Waits waits = {}) {
    auto clock = std::make_shared<std::int64_t>(1'800'000'000);
    return std::make_unique<JournalRecorder>(
        file, [clock] { return *clock += 5; }, [](std::string text) { return text; },
        [&said](const std::string& text) { said.texts.push_back(text); }, waits);
}

// The cycles as the file holds them, oldest first, from `way` on, one line each; then the
// events, oldest first, as kind and text.
std::string Held(const std::filesystem::path& file) {
    const journal::Journal read(file, journal::Journal::Mode::Read);
    std::string held;
    read.ForEachCycle([&](const journal::CycleRow& row) {
        const auto record = journal::CsvRecord(row);
        const auto at = record.find(',', record.find(',') + 1);
        held += record.substr(at + 1) + "\n";
    });
    const auto events = read.Events(100);
    for (auto e = events.rbegin(); e != events.rend(); ++e)
        held += std::string(journal::EventKindName(e->kind)) + ": " + e->text + "\n";
    return held;
}

// Calls the recorder, either as they come (the writer takes several at once) or each one
// written before the next is made.
class Caller {
public:
    Caller(JournalRecorder& recorder, bool oneAtATime) : r_(recorder), oneAtATime_(oneAtATime) {}
    template <typename Call> Caller& operator()(const Call& call) {
        call(r_);
        if (oneAtATime_)
            r_.Flush();
        return *this;
    }

private:
    JournalRecorder& r_;
    bool oneAtATime_;
};

void Sql(sqlite3* db, const char* sql) {
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
}

} // namespace

// Whatever the writer takes together, the file ends as the calls say, in their order; the
// end writes all that was said before the recorder goes.
TEST(RecorderThread, TheFileHoldsWhatWasSaidInItsOrderHoweverTheWritesCameTogether) {
    using R = JournalRecorder;
    const struct {
        const char* name;
        std::function<void(Caller&)> calls;
        std::string held; // way,outcome,firms,profit,transits,accepts,rewards,awards,keys,sent,
                          // failed_loads,relogins,aircraft_accepted; then the events
    } cases[] = {
        {"a whole cycle, then the program ends",
         [](Caller& c) {
             c([](R& r) { r.CycleBegun(bot::CycleStart::Start, bot::WayIn::Portal); })(
                 [](R& r) { r.CountRead(bot::Section::Service, 9, true); })(
                 [](R& r) { r.ProfitCollected(); })(
                 [](R& r) { r.CountRead(bot::Section::Dispatcher, 4, true); })(
                 [](R& r) { r.Accepted(); })([](R& r) { r.RewardTaken(); })(
                 [](R& r) { r.AwardAsked(true); })([](R& r) { r.AwardAsked(false); })(
                 [](R& r) { r.Sent(); });
         },
         "portal,done,9,1,4,1,1,2,1,1,0,0,4\n"
         "key: Найден ключ\n"},
        {"three cycles and their events, each its own row",
         [](Caller& c) {
             for (int i = 1; i <= 3; ++i)
                 c([](R& r) { r.CycleBegun(bot::CycleStart::MainTick, bot::WayIn::GameSite); })(
                     [i](R& r) { r.CountRead(bot::Section::Service, i, false); })(
                     [i](R& r) { r.LoadFailed(u"нет связи", i * 1000); })(
                     [](R& r) { r.LoggingInAgain(); });
             c([](R& r) { r.Stopped(); });
         },
         "game,idle,1,0,,0,0,0,0,0,1,1,0\n"
         "game,idle,2,0,,0,0,0,0,0,1,1,0\n"
         "game,stopped,3,0,,0,0,0,0,0,1,1,0\n"
         "failed_load: нет связи; повтор через 1 с\n"
         "relogin: Сессия завершена, авторизуемся заново\n"
         "failed_load: нет связи; повтор через 2 с\n"
         "relogin: Сессия завершена, авторизуемся заново\n"
         "failed_load: нет связи; повтор через 3 с\n"
         "relogin: Сессия завершена, авторизуемся заново\n"
         "stop: Бот остановлен\n"},
        {"events outside a cycle, between two",
         [](Caller& c) {
             c([](R& r) { r.LoginRefused(); })(
                 [](R& r) { r.CycleBegun(bot::CycleStart::Start, bot::WayIn::GameSite); })(
                 [](R& r) { r.OutsideWorkingHours(); })([](R& r) { r.ErrorShown("первая"); })(
                 [](R& r) { r.CycleBegun(bot::CycleStart::MainTick, bot::WayIn::Portal); })(
                 [](R& r) { r.ErrorShown("вторая"); });
         },
         "game,idle,,0,,0,0,0,0,0,0,0,0\n"
         "portal,stopped,,0,,0,0,0,0,0,0,0,0\n"
         "login_refused: Неверный логин или пароль. Бот остановлен.\n"
         "error: первая\n"
         "error: вторая\n"},
    };
    for (const auto& c : cases) {
        for (const bool oneAtATime : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (oneAtATime ? ", one write at a time" : ", at once"));
            test::TempDir dir;
            Said said;
            {
                auto recorder = MakeRecorder(dir / "journal.db", said);
                Caller caller(*recorder, oneAtATime);
                c.calls(caller);
            } // the end: no Flush before it
            EXPECT_EQ(Held(dir / "journal.db"), c.held);
            EXPECT_TRUE(said.texts.empty()) << said.texts.front();
        }
    }
}

// A file another program holds locked takes no write: that is said once, the calls go on
// being taken, and the journal is written again once the lock has gone.
TEST(RecorderThread, AJournalThatCannotBeWrittenIsSaidOnceAndTheCallsGoOn) {
    test::TempDir dir;
    const auto file = dir / "journal.db";
    Said said;
    auto recorder = MakeRecorder(file, said, {std::chrono::milliseconds(0), std::chrono::seconds(30), {}});
    ASSERT_TRUE(recorder->Open());
    recorder->Flush();
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
    Sql(holder, "BEGIN IMMEDIATE");
    std::vector<journal::CycleRow> ended;
    recorder->OnCycleEnded = [&](const journal::CycleRow& row) { ended.push_back(row); };
    for (int i = 0; i < 3; ++i) {
        recorder->CycleBegun(bot::CycleStart::MainTick, bot::WayIn::GameSite);
        recorder->CountRead(bot::Section::Service, 2, false);
        EXPECT_TRUE(recorder->Flush()) << "a write given up counts as done with";
    }
    ASSERT_EQ(said.texts.size(), 1u);
    EXPECT_NE(said.texts[0].find("занят другой программой"), std::string::npos) << said.texts[0];
    EXPECT_NE(said.texts[0].find(file.string()), std::string::npos) << said.texts[0];
    EXPECT_EQ(ended.size(), 2u) << "the ends are told all the same";
    Sql(holder, "ROLLBACK");
    sqlite3_close(holder);
    recorder->CountRead(bot::Section::Service, 5, true);
    recorder->ProfitCollected();
    recorder.reset();
    EXPECT_EQ(Held(file), "game,done,5,1,,0,0,0,0,0,0,0,0\n")
        << "the cycle under way, added by its first write that landed";
    EXPECT_EQ(said.texts.size(), 1u);
}

// A writer that cannot finish (the file stays locked for longer than the writes wait)
// holds the end up no longer than its bound, and that is said.
TEST(RecorderThread, TheEndWaitsForAStuckWriterNoLongerThanItsBoundAndSaysSo) {
    test::TempDir dir;
    const auto file = dir / "journal.db";
    Said said;
    auto recorder =
        MakeRecorder(file, said, {std::chrono::hours(1), std::chrono::milliseconds(100), {}});
    ASSERT_TRUE(recorder->Open());
    recorder->Flush();
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
    Sql(holder, "BEGIN IMMEDIATE");
    recorder->CycleBegun(bot::CycleStart::Start, bot::WayIn::GameSite);
    recorder->Sent();
    EXPECT_FALSE(recorder->Flush()) << "the lock outlasts the wait";
    recorder.reset(); // returns although the writer never got the lock
    Sql(holder, "ROLLBACK");
    sqlite3_close(holder);
    ASSERT_FALSE(said.texts.empty());
    EXPECT_TRUE(said.Has("Журнал " + file.string() + " не дописан")) << said.texts[0];
    EXPECT_EQ(Held(file), "") << "what did not make it is given up, the file stays whole";
}

// Nobody waits for the writes here: each step is found by the writer, whether it came
// while the writer was still looking for the next records by itself or after it had gone
// to sleep, and its row is told as written.
TEST(RecorderThread, EveryStepIsWrittenWithoutAWaitWhetherTheWriterWatchedOrSlept) {
    test::TempDir dir;
    Said said;
    JournalRecorder::Waits waits;
    waits.watch = {std::chrono::milliseconds(5), std::chrono::milliseconds(40)};
    std::mutex mutex;
    std::condition_variable toldCv;
    bool told = false;
    std::vector<journal::CycleRow> saved;
    auto recorder = MakeRecorder(dir / "journal.db", said, waits); // goes first, at the end
    ASSERT_TRUE(recorder->Open());
    recorder->WhenWritten([&] {
        const std::lock_guard lock(mutex);
        told = true;
        toldCv.notify_one();
    });
    recorder->OnCycleSaved = [&](const journal::CycleRow& row) { saved.push_back(row); };
    // Told as written within a bound far above any wait of the writer's.
    const auto toldInTime = [&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            {
                std::unique_lock lock(mutex);
                if (!toldCv.wait_until(lock, until, [&] { return told; }))
                    return false;
                told = false;
            }
            recorder->TellWritten();
            if (!saved.empty())
                return true;
        }
    };
    // The writes go at the usual priority from here on, as at the end: what is checked is
    // whether the writer finds each step, not when a loaded machine gives it a processor.
    recorder->Flush();
    recorder->CycleBegun(bot::CycleStart::Start, bot::WayIn::Portal);
    ASSERT_TRUE(toldInTime());
    const struct {
        std::chrono::milliseconds after; // since the step before was told written
        const char* writer;
    } gaps[] = {
        {std::chrono::milliseconds(0), "most likely still looking"},
        {std::chrono::milliseconds(2), "most likely still looking"},
        {std::chrono::milliseconds(200), "asleep"},
        {std::chrono::milliseconds(0), "most likely looking again"},
        {std::chrono::milliseconds(300), "asleep again"},
    };
    int accepts = 0;
    for (const auto& gap : gaps) {
        SCOPED_TRACE(std::string("the writer ") + gap.writer);
        std::this_thread::sleep_for(gap.after);
        saved.clear();
        recorder->Accepted();
        ++accepts;
        ASSERT_TRUE(toldInTime()) << "the step was never written";
        EXPECT_EQ(saved.back().accepts, accepts);
    }
    EXPECT_TRUE(said.texts.empty()) << said.texts.front();
}
