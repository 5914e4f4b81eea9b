// bench-journal-durability: the journal killed with SIGKILL at random moments while it is
// being written. A child process keeps the journal as the program does, the cycles told
// to it as the bot tells them (the counts, profit, accepts, reward, awards and keys, the
// send, now and then a failed load), and reports each cycle once its end is written. After
// every kill the file is opened as the next start of the program opens it: SQLite's
// integrity check must answer ok, and every cycle reported ended must be there, ended,
// with its figures.
//
// Usage: bench-journal-durability [kills] (default 250). Floors: 0 cycles lost, 0 damaged
// databases, at least 200 kills.
#include "Journal.h"
#include "JournalRecorder.h"

#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>

using namespace tarmaq;

namespace {

struct Figures {
    int accepts = 0, awards = 0, keys = 0, failedLoads = 0;
};

// The child: cycles as fast as the journal takes them, until it is killed.
[[noreturn]] void KeepTheJournal(const std::filesystem::path& file, int reportFd, unsigned seed) {
    std::int64_t clock = 1'800'000'000 + std::int64_t(seed) * 100'000;
    journal::JournalRecorder recorder(
        file, [&] { return ++clock; }, [](std::string text) { return text; },
        [](const std::string& problem) {
            std::fprintf(stderr, "journal: %s\n", problem.c_str());
            std::_Exit(3);
        });
    recorder.OnCycleEnded = [&](const journal::CycleRow& row) {
        const std::string line = std::to_string(row.id) + ' ' + std::to_string(row.accepts) + ' ' +
                                 std::to_string(row.awards) + ' ' + std::to_string(row.keys) + ' ' +
                                 std::to_string(row.failedLoads) + '\n';
        if (::write(reportFd, line.data(), line.size()) != ssize_t(line.size()))
            std::_Exit(4);
    };
    std::mt19937 random(seed);
    for (;;) {
        recorder.CycleBegun(bot::CycleStart::MainTick, bot::WayIn::Portal);
        recorder.CountRead(bot::Section::Service, int(random() % 9), true);
        recorder.ProfitCollected();
        recorder.CountRead(bot::Section::Dispatcher, int(random() % 9), true);
        for (int i = int(random() % 3) + 1; i > 0; --i)
            recorder.Accepted();
        if (random() % 4 == 0)
            recorder.LoadFailed(u"ошибка сервера 503", 5000);
        recorder.RewardTaken();
        for (int i = int(random() % 3); i > 0; --i)
            recorder.AwardAsked(random() % 2 == 0);
        recorder.Sent();
    }
}

// What the file holds of the cycles reported ended; the integrity check's answer.
std::string Check(const std::filesystem::path& file,
                  const std::map<std::int64_t, Figures>& reported, int& lost) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "does not open";
    }
    std::string answer;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        answer = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(
        db,
        "SELECT accepts, awards, keys, failed_loads FROM cycles WHERE id = ? AND ended IS NOT NULL",
        -1, &stmt, nullptr);
    for (const auto& [id, figures] : reported) {
        sqlite3_reset(stmt);
        sqlite3_bind_int64(stmt, 1, id);
        const bool there = sqlite3_step(stmt) == SQLITE_ROW &&
                           sqlite3_column_int(stmt, 0) == figures.accepts &&
                           sqlite3_column_int(stmt, 1) == figures.awards &&
                           sqlite3_column_int(stmt, 2) == figures.keys &&
                           sqlite3_column_int(stmt, 3) == figures.failedLoads;
        if (!there)
            ++lost;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return answer;
}

} // namespace

int main(int argc, char** argv) {
    const int kills = argc > 1 ? std::atoi(argv[1]) : 250;
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tarmaq-journal-kills-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "journal.db";
    std::mt19937 random(20261217);

    std::map<std::int64_t, Figures> reported; // every cycle any child reported ended
    int lost = 0, damaged = 0, childFailures = 0;
    for (int k = 0; k < kills; ++k) {
        int fds[2];
        if (::pipe(fds) != 0)
            return 2;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            KeepTheJournal(file, fds[1], unsigned(k));
        }
        ::close(fds[1]);
        // Anywhere from the opening of the file to a few dozen cycles in.
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(200, 40000)(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
            ++childFailures; // it ended by itself: a write failed
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, std::size_t(n));
        ::close(fds[0]);
        // Only whole lines: a line cut by the kill was not reported.
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos;
             at = end + 1) {
            long long id = 0;
            Figures f;
            if (std::sscanf(text.c_str() + at, "%lld %d %d %d %d", &id, &f.accepts, &f.awards,
                            &f.keys, &f.failedLoads) == 5)
                reported[id] = f;
        }
        int lostNow = 0;
        const std::string integrity = Check(file, reported, lostNow);
        if (integrity != "ok") {
            ++damaged;
            std::printf("kill %d: integrity check: %s\n", k + 1, integrity.c_str());
        }
        lost = lostNow; // all cycles reported so far, checked again after every kill
    }
    // The next start of the program: the cycle the last kill left under way ends as stopped.
    int underWay = -1;
    try {
        journal::Journal opened(file, journal::Journal::Mode::Write);
        underWay = 0;
        opened.ForEachCycle([&](const journal::CycleRow& row) { underWay += row.ended ? 0 : 1; });
    } catch (const journal::JournalError& e) {
        std::printf("the next start cannot open the journal: %s\n", e.what());
        ++damaged;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);

    std::printf("kills: %d (floor 200)\n", kills);
    std::printf("cycles written and reported before a kill: %zu\n", reported.size());
    std::printf("children that ended by themselves (a write failed): %d\n", childFailures);
    std::printf("cycles under way after the next start opened the journal: %d\n", underWay);
    std::printf("damaged databases: %d (floor 0)\n", damaged);
    std::printf("cycles lost: %d (floor 0)\n", lost);
    const bool ok =
        kills >= 200 && lost == 0 && damaged == 0 && childFailures == 0 && underWay == 0;
    std::printf("result: %s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
