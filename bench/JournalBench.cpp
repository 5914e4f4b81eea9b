// bench-journal: a year of cycles (200 000 rows, one about every 158 s, with their events)
// in a journal, then each figure against its floor, in the same run and interleaved:
//   1. the "Журнал" window made, shown and painted with its totals, chart and first rows,
//      as the player opens it; floor: the SQL its table's model runs to open (the newest id,
//      the count, the first block of rows), alone on a connection of its own through the
//      C API; bound 9. Budget 300 ms beside it; and, for the record, every statement the
//      window ran to open (its totals, chart and events too), alone.
//   2. one table page deep in the year, every cell of a block of rows as the window's model
//      gives it; floor: the same block's SQL alone; bound 1.6. Budget 100 ms beside it.
//   3. tarmaq-bot --journal-csv of the whole year, the program's own process; floor: the
//      sqlite3 shell's own CSV of the same SELECT (`sqlite3 -readonly -csv -header`), also a
//      process of its own writing a file, so both pay a process start and the same rows
//      (the program's file is larger, its times written out, and it reaches the disk
//      before the program ends); bound 2.8. Budget 2 s beside it.
// The SQL of each floor is what the journal ran for the figure, caught on its connection
// (a trace on every connection of this process) with its parameters written in, so the
// floor runs the statements the model and the CSV run, not a copy that may drift. Each
// floor steps every row and reads every column, and does nothing else.
// Each figure is printed as a ratio to its floor: the median of the runs' ratios with
// their range, and the bound the median must stay within; any bound not held is "FAIL"
// and the exit code 1. The budgets are for the player's eye (this machine's speed) and
// are only said.
//
// Usage: bench-journal [runs] (default 9, at least 3; the CSV runs at most 7 times).
// Needs the sqlite3 shell (Debian's sqlite3, which scripts/setup installs).
#include "CycleTableModel.h"
#include "Journal.h"
#include "JournalWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tarmaq;

namespace {

constexpr int Rows = 200'000;

// The bounds of the ratios: what this bench measured, with a margin of about half again.
// Medians measured on a machine shared with other builds: the window 5.3–5.9, the page
// 1.23–1.25, the CSV 1.6–1.9.
constexpr double WindowBound = 9;
constexpr double PageBound = 1.6;
constexpr double CsvBound = 2.8;

struct Spread {
    double median, low, high;
};

Spread Of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

bool allHeld = true;

// The figure in milliseconds with its budget, its floor, then the ratio and its bound.
void Print(const char* what, const std::vector<double>& figure, double budgetMs,
           const char* floorWhat, const std::vector<double>& floor, double bound) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < figure.size(); ++i)
        ratios.push_back(figure[i] / floor[i]);
    const Spread f = Of(figure), l = Of(floor), r = Of(ratios);
    const bool holds = r.median <= bound;
    allHeld = allHeld && holds;
    std::printf("%s: median %.1f ms (range %.1f–%.1f) over %zu runs; budget %.0f ms: %s\n", what,
                f.median, f.low, f.high, figure.size(), budgetMs,
                f.median <= budgetMs ? "met" : "NOT MET");
    std::printf("  floor, %s: median %.2f ms (range %.2f–%.2f)\n", floorWhat, l.median, l.low,
                l.high);
    std::printf("  ratio to the floor: median %.2f (range %.2f–%.2f); bound %.2f: %s\n", r.median,
                r.low, r.high, bound, holds ? "holds" : "FAIL");
}

// ---- the SQL the journal runs, caught on every connection of this process

// Each statement as it begins to run, its parameters written in.
std::vector<std::string> ran;
bool catching = false;

int Began(unsigned, void*, void* statement, void*) {
    if (catching) {
        char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
        ran.emplace_back(sql ? sql : "");
        sqlite3_free(sql);
    }
    return 0;
}

int TraceConnection(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, Began, nullptr);
    return SQLITE_OK;
}

// What `work` runs on the journal's connections.
template <typename Work> std::vector<std::string> Caught(const Work& work) {
    ran.clear();
    catching = true;
    work();
    catching = false;
    return std::move(ran);
}

volatile std::int64_t sink;

// The plainest loop: every row stepped, every column read as SQLite holds it.
void RunAlone(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &s, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "the floor's SQL did not prepare: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    std::int64_t read = 0;
    int step;
    while ((step = sqlite3_step(s)) == SQLITE_ROW)
        for (int c = 0, n = sqlite3_column_count(s); c < n; ++c)
            if (sqlite3_column_type(s, c) == SQLITE_TEXT)
                read += sqlite3_column_bytes(s, c) + *sqlite3_column_text(s, c);
            else
                read += sqlite3_column_int64(s, c);
    sqlite3_finalize(s);
    if (step != SQLITE_DONE) {
        std::fprintf(stderr, "the floor's SQL failed: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    sink = read;
}

sqlite3* OpenAlone(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "the floor's connection did not open\n");
        std::exit(1);
    }
    return db;
}

double Ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

long LinesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return long(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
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
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) {
        std::fprintf(stderr, "no sqlite3 shell for the CSV's floor: install Debian's sqlite3 "
                             "(scripts/setup does)\n");
        return 1;
    }
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(TraceConnection));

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
    const journal::Journal reader(file, journal::Journal::Mode::Read);

    // 1. The window, from nothing to painted; its table's SQL at opening, as a model of
    //    its own on the same journal runs it for the first rows.
    std::vector<std::string> modelOpening;
    {
        app::CycleTableModel model;
        modelOpening = Caught([&] {
            model.SetJournal(&reader);
            model.data(model.index(0, 0), Qt::DisplayRole);
        });
    }
    std::printf("the table's SQL at opening, %zu statements:\n", modelOpening.size());
    for (const auto& sql : modelOpening)
        std::printf("  %s\n", sql.c_str());
    // Statements alone on a connection of their own, as the window opens one.
    const auto alone = [&](const std::vector<std::string>& statements) {
        QElapsedTimer t;
        t.start();
        sqlite3* db = OpenAlone(file);
        for (const auto& sql : statements)
            RunAlone(db, sql);
        sqlite3_close(db);
        return Ms(t);
    };
    std::vector<double> opens, openFloors, openSql;
    std::size_t openStatements = 0;
    for (int r = 0; r < runs; ++r) {
        // Turn about, so that neither always finds the pages the other has just read.
        if (r % 2 == 1)
            openFloors.push_back(alone(modelOpening));
        QElapsedTimer t;
        const std::vector<std::string> statements = Caught([&] {
            t.start();
            app::JournalWindow window(file,
                                      [] { return QStringLiteral("Следующий цикл в 14:32"); });
            window.show();
            if (!QTest::qWaitForWindowExposed(&window)) {
                std::fprintf(stderr, "the window was never shown\n");
                std::exit(1);
            }
            window.repaint(); // the totals, the chart and the first rows of the table drawn
            opens.push_back(Ms(t));
            if (r == 0 && window.Cycles().rowCount() != Rows) {
                std::fprintf(stderr, "the window shows %d cycles\n", window.Cycles().rowCount());
                std::exit(1);
            }
        });
        if (r % 2 == 0)
            openFloors.push_back(alone(modelOpening));
        // For the record, not bounded: every statement the window ran, alone.
        openSql.push_back(alone(statements));
        openStatements = statements.size();
    }

    // 2. One block of rows deep in the year, every cell as the model gives it to the view;
    //    each run a block the model has not read yet.
    app::CycleTableModel deep;
    deep.SetJournal(&reader);
    sqlite3* own = OpenAlone(file);
    std::vector<double> pages, pageFloors;
    for (int r = 0; r < runs; ++r) {
        const int first =
            (Rows - 1000) / app::CycleTableModel::BlockRows * app::CycleTableModel::BlockRows -
            r * app::CycleTableModel::BlockRows;
        QElapsedTimer t;
        int cells = 0;
        const std::vector<std::string> statements = Caught([&] {
            t.start();
            for (int row = first; row < first + app::CycleTableModel::BlockRows; ++row)
                for (int column = 0; column < deep.columnCount(); ++column) {
                    const QModelIndex at = deep.index(row, column);
                    cells += deep.data(at, Qt::DisplayRole).isValid();
                    deep.data(at, Qt::BackgroundRole);
                }
            pages.push_back(Ms(t));
        });
        if (statements.size() != 1 || cells == 0) {
            std::fprintf(stderr, "the model read %zu statements for a block (%d cells)\n",
                         statements.size(), cells);
            return 1;
        }
        QElapsedTimer f;
        f.start();
        RunAlone(own, statements.front());
        pageFloors.push_back(Ms(f));
        if (r == 0)
            std::printf("the table's SQL of a block deep in the year:\n  %s\n",
                        statements.front().c_str());
    }
    sqlite3_close(own);

    // 3. The whole year as CSV, by the program itself and by the sqlite3 shell, from the
    //    SELECT the program's CSV runs.
    const std::vector<std::string> csvSql =
        Caught([&] { reader.ForEachCycle([](const journal::CycleRow&) {}); });
    if (csvSql.size() != 1) {
        std::fprintf(stderr, "the CSV ran %zu statements\n", csvSql.size());
        return 1;
    }
    std::printf("the CSV's SQL:\n  %s\n", csvSql.front().c_str());
    const auto out = dir / "year.csv", shellOut = dir / "shell.csv";
    const auto program = [&] {
        QProcess p;
        QElapsedTimer t;
        t.start();
        p.start(TARMAQ_BOT_EXE,
                {"--settings", QString::fromStdString((dir / "settings.ini").string()),
                 "--journal-csv", QString::fromStdString(out.string())});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            std::fprintf(stderr, "--journal-csv failed: %s\n",
                         p.readAllStandardError().constData());
            std::exit(1);
        }
        return Ms(t);
    };
    const auto sqliteShell = [&] {
        QProcess p;
        p.setStandardOutputFile(QString::fromStdString(shellOut.string()));
        QElapsedTimer t;
        t.start();
        p.start(shell, {"-readonly", "-csv", "-header", QString::fromStdString(file.string()),
                        QString::fromStdString(csvSql.front())});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            std::fprintf(stderr, "the sqlite3 shell failed: %s\n",
                         p.readAllStandardError().constData());
            std::exit(1);
        }
        return Ms(t);
    };
    std::vector<double> csvs, csvFloors;
    for (int r = 0; r < std::min(runs, 7); ++r) {
        if (r % 2 == 1)
            csvFloors.push_back(sqliteShell());
        csvs.push_back(program());
        if (r % 2 == 0)
            csvFloors.push_back(sqliteShell());
    }
    const long lines = LinesOf(out), shellLines = LinesOf(shellOut);
    const auto csvBytes = std::filesystem::file_size(out),
               shellBytes = std::filesystem::file_size(shellOut);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (lines != Rows + 1 || shellLines != Rows + 1) {
        std::fprintf(stderr, "CSV lines: %ld by the program, %ld by the shell; %d wanted\n", lines,
                     shellLines, Rows + 1);
        return 1;
    }

    std::printf(
        "CSV lines written: %ld (the header and %d cycles), %.1f MiB; the shell's: %.1f MiB\n",
        lines, Rows, double(csvBytes) / (1 << 20), double(shellBytes) / (1 << 20));
    const Spread all = Of(openSql);
    std::printf(
        "every statement the window ran to open (%zu), alone: median %.2f ms (range %.2f–%.2f)\n",
        openStatements, all.median, all.low, all.high);
    Print("window opened with totals, chart and table drawn", opens, 300,
          "its table's SQL at opening alone, own connection", openFloors, WindowBound);
    Print("table page deep in the year, every cell through the model", pages, 100,
          "the block's SQL alone", pageFloors, PageBound);
    Print("--journal-csv of the year", csvs, 2000, "sqlite3 -csv of the same SELECT", csvFloors,
          CsvBound);
    std::printf("result: %s\n", allHeld ? "holds" : "FAIL");
    return allHeld ? 0 : 1;
}
