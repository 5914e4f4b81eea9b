// bench-journal: a year of cycles (200 000 rows, one about every 158 s, with their events)
// in a journal, then
//   1. the "Журнал" window made, shown and painted with its totals, chart and first rows,
//      as the player opens it (floor 300 ms);
//   2. tarmaq-bot --journal-csv of the whole year, the program's own process (floor 2 s);
//   3. one table page of cycles deep in the year, as a scroll there reads it.
// Each figure is a median with its range over the runs, all in this one run.
//
// Usage: bench-journal [runs] (default 9).
#include "CycleTableModel.h"
#include "Journal.h"
#include "JournalWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>
#include <vector>

using namespace tarmaq;

namespace {

constexpr int Rows = 200'000;

struct Spread {
    double median, low, high;
};

Spread Of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

void Print(const char* what, const Spread& s, double floorMs) {
    std::printf("%s: median %.1f ms (range %.1f–%.1f) over its runs; floor %.0f ms: %s\n", what,
                s.median, s.low, s.high, floorMs, s.median <= floorMs ? "met" : "NOT MET");
}

void MakeAYear(const std::filesystem::path& file, std::int64_t now) {
    journal::Journal journal(file, journal::Journal::Mode::Write);
    std::mt19937 random(2026);
    const std::int64_t step = 365 * 86400 / Rows;
    journal.InOneTransaction([&] {
        for (int i = 0; i < Rows; ++i) {
            journal::CycleRow row;
            row.started = now - std::int64_t(Rows - i) * step;
            row.ended = row.started + 100;
            row.way = "portal";
            const unsigned roll = random() % 20;
            row.outcome = roll < 14   ? journal::Outcome::Done
                          : roll < 18 ? journal::Outcome::Idle
                                      : journal::Outcome::Stalled;
            row.firmsReady = int(random() % 9);
            row.profitCollected = roll < 16;
            row.transitsWaiting = int(random() % 12);
            row.accepts = roll < 14 ? int(random() % 3) + 1 : 0;
            row.rewards = row.accepts > 0;
            row.awards = int(random() % 3);
            row.keys = random() % 40 == 0;
            row.sent = roll < 14;
            row.failedLoads = random() % 30 == 0;
            journal.AddCycle(row, row.started + 100);
            if (row.keys)
                journal.AddEvent(row.id,
                                 {row.started + 50, journal::EventKind::Key, "Найден ключ"});
            if (row.failedLoads)
                journal.AddEvent(row.id, {row.started + 20, journal::EventKind::FailedLoad,
                                          "ошибка сервера 503; повтор через 5 с"});
        }
    });
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 9;
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tarmaq-journal-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "journal.db";
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    QElapsedTimer made;
    made.start();
    MakeAYear(file, now);
    std::printf("a year of cycles: %d rows, made in %.1f s, %.1f MiB\n", Rows,
                double(made.elapsed()) / 1000,
                double(std::filesystem::file_size(file)) / (1 << 20));

    // 1. The window, from nothing to painted.
    std::vector<double> opens;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        app::JournalWindow window(file, [] { return QStringLiteral("Следующий цикл в 14:32"); });
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            std::fprintf(stderr, "the window was never shown\n");
            return 1;
        }
        window.repaint(); // the totals, the chart and the first rows of the table drawn
        opens.push_back(double(t.nsecsElapsed()) / 1e6);
        if (r == 0 && window.Cycles().rowCount() != Rows) {
            std::fprintf(stderr, "the window shows %d cycles\n", window.Cycles().rowCount());
            return 1;
        }
    }

    // 2. The whole year as CSV, by the program itself.
    std::vector<double> csvs;
    const auto out = dir / "year.csv";
    for (int r = 0; r < std::min(runs, 7); ++r) {
        QProcess program;
        QElapsedTimer t;
        t.start();
        program.start(TARMAQ_BOT_EXE,
                      {"--settings", QString::fromStdString((dir / "settings.ini").string()),
                       "--journal-csv", QString::fromStdString(out.string())});
        if (!program.waitForFinished(60000) || program.exitCode() != 0) {
            std::fprintf(stderr, "--journal-csv failed: %s\n",
                         program.readAllStandardError().constData());
            return 1;
        }
        csvs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::ifstream csv(out);
    const auto lines = std::count(std::istreambuf_iterator<char>(csv), {}, '\n');

    // 3. One block of rows deep in the year, as scrolling there reads it.
    const journal::Journal reader(file, journal::Journal::Mode::Read);
    std::vector<double> blocks;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        const auto rows = reader.Cycles(Rows - 1000 - r * app::CycleTableModel::BlockRows,
                                        app::CycleTableModel::BlockRows);
        blocks.push_back(double(t.nsecsElapsed()) / 1e6);
        if (int(rows.size()) != app::CycleTableModel::BlockRows)
            return 1;
    }

    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::printf("CSV lines written: %ld (the header and %d cycles)\n", long(lines), Rows);
    Print("table page deep in the year", Of(blocks), 100);
    Print("window opened with totals, chart and table drawn", Of(opens), 300);
    Print("--journal-csv of the year", Of(csvs), 2000);
    return 0;
}
