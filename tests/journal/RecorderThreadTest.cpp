// The journal's writes go to a thread of their own: what the file holds once the recorder
// has ended, however the writes came together, and what a file that cannot be written does
// to the recorder and its end.
#include "JournalCsv.h"
#include "JournalRecorder.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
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
             c([](R& r) { r.CycleBegun(bot::CycleStart::Start, bot::WayIn::Portal); })([](R& r) {
                 r.CountRead(bot::Section::Service, 9, true);
             })([](R& r) { r.ProfitCollected(); })([](R& r) {
                 r.CountRead(bot::Section::Dispatcher, 4, true);
             })([](R& r) { r.Accepted(); })([](R& r) { r.RewardTaken(); })([](R& r) {
                 r.AwardAsked(true);
             })([](R& r) { r.AwardAsked(false); })([](R& r) { r.Sent(); });
         },
         "portal,done,9,1,4,1,1,2,1,1,0,0,4\n"
         "key: Найден ключ\n"},
        {"three cycles and their events, each its own row",
         [](Caller& c) {
             for (int i = 1; i <= 3; ++i)
                 c([](R& r) { r.CycleBegun(bot::CycleStart::MainTick, bot::WayIn::GameSite); })(
                     [i](R& r) { r.CountRead(bot::Section::Service, i, false); })([i](R& r) {
                     r.LoadFailed(u"нет связи", i * 1000);
                 })([](R& r) { r.LoggingInAgain(); });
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
             c([](R& r) { r.LoginRefused(); })([](R& r) {
                 r.CycleBegun(bot::CycleStart::Start, bot::WayIn::GameSite);
             })([](R& r) { r.OutsideWorkingHours(); })([](R& r) { r.ErrorShown("первая"); })(
                 [](R& r) { r.CycleBegun(bot::CycleStart::MainTick, bot::WayIn::Portal); })(
                 [](R& r) { r.ErrorShown("вторая"); });
         },
         "game,idle,,0,,0,0,0,0,0,0,0,0\n"
         "portal,stopped,,0,,0,0,0,0,0,0,0,0\n"
         "login_refused: Неверный логин или пароль. Бот остановлен.\n"
         "error: первая\n"
         "error: вторая\n"},
    };
    enum class Mode { AtOnce, OneAtATime, HeldThenReleased };
    // Held: another connection holds the journal under BEGIN IMMEDIATE while the calls come,
    // and lets it go before the end; writes give up on the lock at once, and the end waits
    // for the writes kept meanwhile.
    JournalRecorder::Waits heldWaits{std::chrono::milliseconds(0), std::chrono::seconds(1), {}};
    heldWaits.retryEvery = std::chrono::milliseconds(20);
    for (const auto& c : cases) {
        for (const Mode mode : {Mode::AtOnce, Mode::OneAtATime, Mode::HeldThenReleased}) {
            SCOPED_TRACE(std::string(c.name) + (mode == Mode::AtOnce ? ", at once"
                                                : mode == Mode::OneAtATime
                                                    ? ", one write at a time"
                                                    : ", held, then released"));
            const bool held = mode == Mode::HeldThenReleased;
            test::TempDir dir;
            Said said;
            {
                auto recorder = MakeRecorder(dir / "journal.db", said,
                                             held ? heldWaits : JournalRecorder::Waits{});
                sqlite3* holder = nullptr;
                if (held) {
                    ASSERT_TRUE(recorder->Flush());
                    ASSERT_EQ(sqlite3_open((dir / "journal.db").c_str(), &holder), SQLITE_OK);
                    Sql(holder, "BEGIN IMMEDIATE");
                }
                Caller caller(*recorder, mode == Mode::OneAtATime);
                c.calls(caller);
                if (held) {
                    EXPECT_FALSE(recorder->Flush())
                        << "nothing can be written while the journal is held";
                    Sql(holder, "ROLLBACK");
                    sqlite3_close(holder);
                }
            } // the end: no Flush before it
            EXPECT_EQ(Held(dir / "journal.db"), c.held);
            if (held) {
                ASSERT_EQ(said.texts.size(), 2u) << "the failure and the recovery, each once";
                EXPECT_NE(said.texts[0].find("занят другой программой"), std::string::npos)
                    << said.texts[0];
                EXPECT_NE(said.texts[1].find("снова записывается"), std::string::npos)
                    << said.texts[1];
                EXPECT_EQ(said.texts[1].find("нет"), std::string::npos)
                    << "nothing was lost: " << said.texts[1];
            } else {
                EXPECT_TRUE(said.texts.empty()) << said.texts.front();
            }
        }
    }
}

// A file another program holds locked takes no write: that is said once, the calls go on
// being taken, and once the lock has gone every row, end and event kept meanwhile is
// written, in order, and that is said once too.
TEST(RecorderThread, AJournalThatCannotBeWrittenIsSaidOnceTheCallsGoOnAndNothingIsLost) {
    test::TempDir dir;
    const auto file = dir / "journal.db";
    Said said;
    JournalRecorder::Waits waits{std::chrono::milliseconds(0), std::chrono::milliseconds(300), {}};
    waits.retryEvery = std::chrono::milliseconds(20);
    auto recorder = MakeRecorder(file, said, waits);
    ASSERT_TRUE(recorder->Open());
    recorder->Flush();
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
    Sql(holder, "BEGIN IMMEDIATE");
    std::vector<journal::CycleRow> ended;
    recorder->OnCycleEnded = [&](const journal::CycleRow& row) { ended.push_back(row); };
    for (int i = 0; i < 3; ++i) {
        recorder->CycleBegun(bot::CycleStart::MainTick, bot::WayIn::GameSite);
        recorder->CountRead(bot::Section::Service, 2 + i, false);
        recorder->ErrorShown("ошибка " + std::to_string(i));
        EXPECT_FALSE(recorder->Flush()) << "kept, not written";
    }
    ASSERT_EQ(said.texts.size(), 1u);
    EXPECT_NE(said.texts[0].find("занят другой программой"), std::string::npos) << said.texts[0];
    EXPECT_NE(said.texts[0].find(file.string()), std::string::npos) << said.texts[0];
    EXPECT_EQ(ended.size(), 2u) << "the ends are told all the same";
    Sql(holder, "ROLLBACK");
    sqlite3_close(holder);
    recorder->CountRead(bot::Section::Service, 5, true);
    recorder->ProfitCollected();
    EXPECT_TRUE(recorder->Flush()) << "written once the lock has gone";
    ASSERT_EQ(said.texts.size(), 2u);
    EXPECT_NE(said.texts[1].find("снова записывается"), std::string::npos) << said.texts[1];
    EXPECT_NE(said.texts[1].find(file.string()), std::string::npos) << said.texts[1];
    recorder.reset();
    EXPECT_EQ(Held(file), "game,idle,2,0,,0,0,0,0,0,0,0,0\n"
                          "game,idle,3,0,,0,0,0,0,0,0,0,0\n"
                          "game,done,5,1,,0,0,0,0,0,0,0,0\n"
                          "error: ошибка 0\n"
                          "error: ошибка 1\n"
                          "error: ошибка 2\n");
    EXPECT_EQ(said.texts.size(), 2u);
}

// What is kept while the journal cannot be written stays within its bound: the rows of a
// cycle are kept as one, so that past the bound the oldest events go first and the cycles
// only when their rows alone are too many. What went is said with the recovery; what is
// written is the newest of what was kept, whole.
TEST(RecorderThread, WhatIsKeptForAJournalThatCannotBeWrittenStaysWithinItsBound) {
    using R = JournalRecorder;
    const struct {
        const char* name;
        std::size_t heldAtMost;
        int cycles, eventsEach;
        const char* lost; // what the recovery says went
    } cases[] = {
        {"many steps and events in few cycles", 12, 3, 6, "событий"},
        {"more cycles than the bound", 4, 8, 0, "циклов"},
    };
    // The lines of a journal's dump (see Held): its rows, then its events.
    const auto lines = [](const std::string& held, bool rows) {
        std::vector<std::string> out;
        for (std::size_t at = 0; at < held.size();) {
            const auto end = held.find('\n', at);
            const std::string line = held.substr(at, end - at);
            if ((line.starts_with("game,") || line.starts_with("portal,")) == rows)
                out.push_back(line);
            at = end + 1;
        }
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto calls = [&c](R& r) {
            for (int i = 0; i < c.cycles; ++i) {
                r.CycleBegun(bot::CycleStart::MainTick, bot::WayIn::GameSite);
                for (int step = 0; step < 5; ++step)
                    r.CountRead(bot::Section::Service, i * 10 + step, false);
                for (int e = 0; e < c.eventsEach; ++e)
                    r.ErrorShown("ошибка " + std::to_string(i) + "." + std::to_string(e));
            }
        };
        test::TempDir dir;
        Said unheldSaid;
        {
            auto unheld = MakeRecorder(dir / "unheld.db", unheldSaid);
            calls(*unheld);
        }
        const std::string all = Held(dir / "unheld.db");

        Said said;
        JournalRecorder::Waits waits{std::chrono::milliseconds(0), std::chrono::seconds(1), {}};
        waits.retryEvery = std::chrono::milliseconds(20);
        waits.heldAtMost = c.heldAtMost;
        {
            auto recorder = MakeRecorder(dir / "journal.db", said, waits);
            ASSERT_TRUE(recorder->Flush());
            sqlite3* holder = nullptr;
            ASSERT_EQ(sqlite3_open((dir / "journal.db").c_str(), &holder), SQLITE_OK);
            Sql(holder, "BEGIN IMMEDIATE");
            calls(*recorder);
            EXPECT_FALSE(recorder->Flush());
            Sql(holder, "ROLLBACK");
            sqlite3_close(holder);
        }
        const std::string kept = Held(dir / "journal.db");
        const auto allRows = lines(all, true), allEvents = lines(all, false);
        const auto keptRows = lines(kept, true), keptEvents = lines(kept, false);
        EXPECT_LE(keptRows.size() + keptEvents.size(), c.heldAtMost);
        EXPECT_LT(keptRows.size() + keptEvents.size(), allRows.size() + allEvents.size())
            << "the bound was reached";
        // The newest of each, whole, in their order.
        ASSERT_LE(keptRows.size(), allRows.size());
        EXPECT_TRUE(std::equal(keptRows.begin(), keptRows.end(), allRows.end() - keptRows.size()))
            << kept;
        ASSERT_LE(keptEvents.size(), allEvents.size());
        EXPECT_TRUE(
            std::equal(keptEvents.begin(), keptEvents.end(), allEvents.end() - keptEvents.size()))
            << kept;
        if (c.eventsEach > 0) {
            EXPECT_EQ(keptRows, allRows) << "events go before any row";
        }
        ASSERT_EQ(said.texts.size(), 2u);
        const std::size_t lostRows = allRows.size() - keptRows.size(),
                          lostEvents = allEvents.size() - keptEvents.size();
        const std::string lost =
            std::to_string(lostRows > 0 ? lostRows : lostEvents) + " самых старых " + c.lost;
        EXPECT_NE(said.texts[1].find(lost), std::string::npos) << said.texts[1];
        EXPECT_NE(said.texts[1].find("снова записывается"), std::string::npos) << said.texts[1];
    }
}

// A writer that cannot finish holds the end up no longer than its bound, and that is said:
// one that waits for a lock held longer than the end waits, and one whose kept writes keep
// failing however often it tries them again.
TEST(RecorderThread, TheEndWaitsForAStuckWriterNoLongerThanItsBoundAndSaysSo) {
    const struct {
        const char* name;
        std::chrono::milliseconds lockAtMost, retryEvery;
        const char* why;
    } cases[] = {
        {"waiting for the lock", std::chrono::hours(1), std::chrono::seconds(2),
         "не закончилась за 100 мс"},
        {"trying its kept writes again", std::chrono::milliseconds(0), std::chrono::milliseconds(1),
         "так и не удалось"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto file = dir / "journal.db";
        Said said;
        JournalRecorder::Waits waits{c.lockAtMost, std::chrono::milliseconds(100), {}};
        waits.retryEvery = c.retryEvery;
        auto recorder = MakeRecorder(file, said, waits);
        ASSERT_TRUE(recorder->Open());
        recorder->Flush();
        sqlite3* holder = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
        Sql(holder, "BEGIN IMMEDIATE");
        recorder->CycleBegun(bot::CycleStart::Start, bot::WayIn::GameSite);
        recorder->Sent();
        EXPECT_FALSE(recorder->Flush()) << "the lock outlasts the wait";
        const auto endBegan = std::chrono::steady_clock::now();
        recorder.reset(); // returns although the writer never got the lock
        EXPECT_LT(std::chrono::steady_clock::now() - endBegan, std::chrono::seconds(10))
            << "the end does not hang";
        Sql(holder, "ROLLBACK");
        sqlite3_close(holder);
        ASSERT_FALSE(said.texts.empty());
        EXPECT_TRUE(said.Has("Журнал " + file.string() + " не дописан")) << said.texts.back();
        EXPECT_TRUE(said.Has(c.why)) << said.texts.back();
        EXPECT_EQ(Held(file), "") << "what did not make it is given up, the file stays whole";
    }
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
