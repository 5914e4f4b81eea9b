// A journal that cannot be opened or written is said once, the bot goes on as without it,
// and nothing of the file is changed.
#include "JournalRecorder.h"

#include "BotCycle.h"
#include "FakeBridge.h"
#include "JournalFixture.h"
#include "TempDir.h"
#include "TestPages.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

using namespace tarmaq;
using namespace tarmaq::test;

namespace {

const std::u16string Game = u"http://game.test";

// One whole cycle of the bot's (profit, then an accepted chain sent), with the listener
// given; the addresses the bot loaded.
std::vector<std::u16string> RunACycle(bot::BotListener* listener) {
    FakeBridge bridge;
    FakeHost host;
    host.way = tarmaq::bot::WayIn::GameSite;
    tarmaq::test::FakeCycle cycle{bridge, host,
                                  bot::BotConfig{u"http://portal.test", u"Playport", Game, Game}};
    if (listener)
        cycle.AddListener(*listener);
    const auto loaded = [&](std::u16string body) {
        bridge.page = {u"Аэропорт", Game + u"/page", std::move(body)};
        cycle.WebDocumentComplete();
    };
    const auto link = [](std::u16string_view id) {
        return Body({LinkLine(id, u"/act?" + std::u16string(id))});
    };
    cycle.Begin(tarmaq::bot::WayIn::GameSite);
    cycle.MainTimerTimer();
    loaded(Body({CountLine(game::ServiceLabel, 9), CountLine(game::DispatcherLabel, 9)}));
    loaded(link(game::ProfitAllLink));
    loaded(Body({CountLine(game::DispatcherLabel, 9)}));
    loaded(link(game::AllowAllLink));
    loaded(u"");
    cycle.TransitTimerTimer();
    loaded(link(game::RewardAllLink));
    loaded(link(game::FuelAllLink));
    loaded(link(game::BoardAllLink));
    loaded(link(game::StartAllLink));
    cycle.MainTimerTimer();
    return bridge.navigations;
}

void Sql(sqlite3* db, const char* sql) {
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
}

// A good journal with one cycle in it, closed.
void MakeJournal(const std::filesystem::path& path) {
    journal::JournalRecorder recorder(
        path, [] { return std::int64_t(1'800'000'000); }, [](std::string s) { return s; },
        [](const std::string&) {});
    recorder.CycleBegun(bot::CycleStart::Start, bot::WayIn::GameSite);
}

struct BadCase {
    const char* name;
    std::function<void(const std::filesystem::path& dir, const std::filesystem::path& journal)>
        make;
    const char* said; // a part of the one message
    bool needsPermissions = false;
};

} // namespace

TEST(BadJournal, TheBotGoesOnTheMessageIsShownOnceTheFileIsLeftAsItWas) {
    const auto expected = RunACycle(nullptr);
    sqlite3* holder = nullptr; // another program's connection, for the case that needs one
    std::unique_ptr<journal::Journal> copy; // another copy's journal, open for writing
    const BadCase cases[] = {
        {"a file that is no database",
         [](auto&, auto& journal) { WriteFile(journal, "journal of my own, in plain words\n"); },
         "не является журналом"},
        {"another program's database",
         [](auto&, auto& journal) {
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(journal.string().c_str(), &db), SQLITE_OK);
             Sql(db, "CREATE TABLE notes(text); INSERT INTO notes VALUES ('mine');");
             sqlite3_close(db);
         },
         "другой программы"},
        {"another program's database with its write-ahead log",
         [](auto&, auto& journal) {
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(journal.string().c_str(), &db), SQLITE_OK);
             Sql(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                     "CREATE TABLE notes(text); INSERT INTO notes VALUES ('mine');");
             // Its program left the log for later, as a killed one does.
             sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
             sqlite3_close(db);
             ASSERT_GT(std::filesystem::file_size(journal.string() + "-wal"), 0u);
         },
         "другой программы"},
        {"a journal a later version of the program keeps",
         [](auto&, auto& journal) {
             const int version = journal::Journal::LayoutVersion();
             JournalFromSql(journal, ReadFixture(version));
             RunSql(journal, "PRAGMA user_version=" + std::to_string(version + 1));
         },
         "более новая версия программы"},
        {"locked by another program",
         [&holder](auto&, auto& journal) {
             MakeJournal(journal);
             ASSERT_EQ(sqlite3_open(journal.string().c_str(), &holder), SQLITE_OK);
             Sql(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;");
         },
         "занят другой программой"},
        {"written by another copy of the program",
         [&copy](auto&, auto& journal) {
             MakeJournal(journal);
             copy = std::make_unique<journal::Journal>(journal, journal::Journal::Mode::Write);
         },
         "его уже ведет другая запущенная копия программы"},
        {"a folder in its place",
         [](auto&, auto& journal) { std::filesystem::create_directory(journal); }, "это папка"},
        {"a folder that cannot be written", [](auto& dir, auto&) { ::chmod(dir.c_str(), 0555); },
         "нельзя открыть или создать", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsPermissions && ::geteuid() == 0) {
            std::printf("skipped \"%s\": root writes into any folder\n", c.name);
            continue;
        }
        TempDir top;
        const auto dir = top / "settings";
        std::filesystem::create_directory(dir);
        const auto path = dir / "journal.db";
        c.make(dir, path);
        const auto before = FolderContents(dir);
        std::vector<std::string> said;
        std::vector<std::u16string> navigations;
        {
            journal::JournalRecorder recorder(
                path, [] { return std::int64_t(1'800'000'000); }, [](std::string s) { return s; },
                [&](const std::string& text) { said.push_back(text); });
            navigations = RunACycle(&recorder);
        }
        EXPECT_EQ(navigations, expected) << "the bot goes on as it would without a journal";
        ASSERT_EQ(said.size(), 1u) << "said once";
        EXPECT_NE(said[0].find(c.said), std::string::npos) << said[0];
        EXPECT_NE(said[0].find(path.string()), std::string::npos) << said[0];
        if (holder) {
            sqlite3_close(holder);
            holder = nullptr;
        }
        ::chmod(dir.c_str(), 0755);
        auto after = FolderContents(dir);
        // The writer's lock, where the open made it, stays behind: empty, as ever.
        if (!before.contains("journal.db.lock") && after.erase("journal.db.lock") == 1) {
            EXPECT_EQ(std::filesystem::file_size(path.string() + ".lock"), 0u);
        }
        EXPECT_EQ(after, before) << "nothing of the file changed, nothing new made over it";
        copy.reset(); // the other copy ends only now: its end copies its log into the file
    }
}

// In a child of its own: the journal opens, then no file may grow any more, so every
// write it makes fails. Ends with 0 when the bot went on and the failure was said once.
namespace {

[[noreturn]] void RunOnAFullDisk(const std::filesystem::path& path,
                                 const std::vector<std::u16string>& expected) {
    std::vector<std::string> said;
    journal::JournalRecorder recorder(
        path, [] { return std::int64_t(1'800'000'100); }, [](std::string s) { return s; },
        [&](const std::string& text) { said.push_back(text); });
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit full{0, limit.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &full);
    const bool wentOn = RunACycle(&recorder) == expected;
    recorder.Flush();                  // the writes are tried while no file may grow
    ::setrlimit(RLIMIT_FSIZE, &limit); // the test's own output is a file too
    const bool saidOnce = said.size() == 1 && said[0].find(path.string()) != std::string::npos;
    std::fprintf(stderr, "went on %d, said %zu: %s\n", wentOn, said.size(),
                 said.empty() ? "" : said[0].c_str());
    std::exit(wentOn && saidOnce ? 0 : 1);
}

} // namespace

// The disk fills up under a journal that opened: no write lands, the first failure is
// said, the bot goes on, and what the journal held is still there.
TEST(BadJournal, AFullDiskIsSaidOnceAndLosesNothingWritten) {
    TempDir top;
    const auto path = top / "journal.db";
    MakeJournal(path);
    const auto expected = RunACycle(nullptr);
    EXPECT_EXIT(RunOnAFullDisk(path, expected), ::testing::ExitedWithCode(0), "went on 1, said 1");
    const journal::Journal read(path, journal::Journal::Mode::Read);
    EXPECT_EQ(read.CycleCount(), 1) << "the cycle written before is still there";
}

// In a child of its own: the journal opens, then a trouble begins that no write gets past
// while the bot runs a cycle, then it ends. Ends with 0 when nothing could be written
// during the trouble, everything was once it had gone, and the failure and the recovery
// were each said once.
namespace {

struct Trouble {
    const char* name;
    std::function<void(const std::filesystem::path&journal)> begin, end;
    const char* said;                           // a part of the failure's message
    bool smallDisk = false;                     // the journal is on a small file system of its own
    std::function<void()> beforeOpen = nullptr; // in the child, before the journal opens
};

// A write whose COMMIT fails and whose ROLLBACK fails as well leaves its transaction open
// on the connection, as a failing disk can. SQLite's authorizer, set on every connection
// the child opens, makes them fail while these say so.
std::atomic<bool> commitsFail{false}, rollbacksFail{false};

int RefuseTheEnds(void*, int action, const char* what, const char*, const char*, const char*) {
    if (action == SQLITE_TRANSACTION && what &&
        ((commitsFail && std::strcmp(what, "COMMIT") == 0) ||
         (rollbacksFail && std::strcmp(what, "ROLLBACK") == 0)))
        return SQLITE_DENY;
    return SQLITE_OK;
}

int OnEachConnection(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_set_authorizer(db, RefuseTheEnds, nullptr);
    return SQLITE_OK;
}

void RefuseTheEndsOnEachConnection() {
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&OnEachConnection));
}

// Fills the file system of `dir` up to its last byte.
void Fill(const std::filesystem::path& dir) {
    std::FILE* filler = std::fopen((dir / "filler").c_str(), "wb");
    if (!filler)
        std::exit(2);
    std::setvbuf(filler, nullptr, _IONBF, 0);
    const std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
    }
    while (std::fputc('x', filler) != EOF) {
    }
    std::fclose(filler);
}

[[noreturn]] void RunThroughATrouble(const std::filesystem::path& path, const Trouble& trouble) {
    if (trouble.beforeOpen)
        trouble.beforeOpen();
    std::vector<std::string> said;
    journal::JournalRecorder::Waits waits;
    waits.lockAtMost = std::chrono::milliseconds(0);
    waits.endAtMost = std::chrono::milliseconds(500);
    waits.retryEvery = std::chrono::milliseconds(20);
    journal::JournalRecorder recorder(
        path, [] { return std::int64_t(1'800'000'100); }, [](std::string s) { return s; },
        [&](const std::string& text) { said.push_back(text); }, waits);
    const bool opened = recorder.Flush();
    trouble.begin(path);
    RunACycle(&recorder);
    const bool keptDuring = !recorder.Flush();
    trouble.end(path);
    const bool writtenAfter = recorder.Flush();
    recorder.ProgramEnding(); // as the reference's recorder ends
    const bool saidEachOnce = said.size() == 2 &&
                              said[0].find(path.string()) != std::string::npos &&
                              said[0].find(trouble.said) != std::string::npos &&
                              said[1].find("снова записывается") != std::string::npos;
    std::fprintf(stderr, "opened %d, kept %d, written %d, said %zu:\n", opened, keptDuring,
                 writtenAfter, said.size());
    for (const auto& text : said)
        std::fprintf(stderr, "%s\n", text.c_str());
    std::exit(opened && keptDuring && writtenAfter && saidEachOnce ? 0 : 1);
}

} // namespace

// Another program holding the journal for a while, or a disk full for a while: what the
// bot did meanwhile is all in the journal afterwards, as if nothing had happened.
TEST(BadJournal, WhatATroubleHeldUpIsWrittenOnceItHasGone) {
    sqlite3* holder = nullptr; // in the child
    rlimit limit{};
    const Trouble troubles[] = {
        {"another program's connection holds BEGIN IMMEDIATE",
         [&](const std::filesystem::path& journal) {
             if (sqlite3_open(journal.string().c_str(), &holder) != SQLITE_OK ||
                 sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
                 std::exit(2);
         },
         [&](const std::filesystem::path&) {
             sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
             sqlite3_close(holder);
         },
         "занят другой программой"},
        {"no file may grow (a full disk)",
         [&](const std::filesystem::path&) {
             std::signal(SIGXFSZ, SIG_IGN);
             ::getrlimit(RLIMIT_FSIZE, &limit);
             const rlimit full{0, limit.rlim_max};
             ::setrlimit(RLIMIT_FSIZE, &full);
         },
         [&](const std::filesystem::path&) { ::setrlimit(RLIMIT_FSIZE, &limit); }, "диска"},
        {"a small disk filled up, then a file on it removed",
         [](const std::filesystem::path& journal) { Fill(journal.parent_path()); },
         [](const std::filesystem::path& journal) {
             std::filesystem::remove(journal.parent_path() / "filler");
         },
         "на диске нет места", true},
        {"a write's transaction left open (its COMMIT and ROLLBACK failed), then they work",
         [](const std::filesystem::path&) { commitsFail = rollbacksFail = true; },
         [](const std::filesystem::path&) { commitsFail = rollbacksFail = false; },
         "нет прав на запись", false, RefuseTheEndsOnEachConnection},
        {"a write's transaction left open, and a ROLLBACK keeps failing after",
         [](const std::filesystem::path&) { commitsFail = rollbacksFail = true; },
         [](const std::filesystem::path&) { commitsFail = false; }, "нет прав на запись", false,
         RefuseTheEndsOnEachConnection},
    };
    for (const auto& trouble : troubles) {
        SCOPED_TRACE(trouble.name);
        TempDir top;
        const auto reference = top / "reference.db";
        auto path = top / "journal.db";
        if (trouble.smallDisk) {
            std::filesystem::create_directory(top / "disk");
            if (::mount("tarmaq-test", (top / "disk").c_str(), "tmpfs", 0, "size=1m") != 0) {
                std::printf("skipped \"%s\": no file system of its own can be mounted here (%s)\n",
                            trouble.name, std::strerror(errno));
                continue;
            }
            path = top / "disk" / "journal.db";
        }
        MakeJournal(reference);
        MakeJournal(path);
        {
            journal::JournalRecorder recorder(
                reference, [] { return std::int64_t(1'800'000'100); },
                [](std::string s) { return s; }, [](const std::string&) {});
            RunACycle(&recorder);
        }
        EXPECT_EXIT(RunThroughATrouble(path, trouble), ::testing::ExitedWithCode(0),
                    "opened 1, kept 1, written 1, said 2");
        EXPECT_EQ(RowsOf(path), RowsOf(reference));
        if (trouble.smallDisk)
            ::umount2((top / "disk").c_str(), MNT_DETACH);
    }
}
