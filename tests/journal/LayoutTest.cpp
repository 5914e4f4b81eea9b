// The journal's layouts: today's code writes the layout of its fixture, a journal of every
// earlier layout is brought forward without losing a row, and one a later version keeps is
// read but never written.
#include "CycleFigures.h"
#include "Journal.h"
#include "JournalFixture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tarmaq;
using namespace tarmaq::journal;
using tarmaq::test::TempDir;

namespace {

std::string Quoted(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += '\'';
        quoted += c;
    }
    return quoted + "'";
}

std::string Literal(std::optional<std::int64_t> value) {
    return value ? std::to_string(*value) : "NULL";
}

// What a figure's column holds in a row made before the figure was.
std::string DefaultOf(const Figure& figure) {
    return figure.kind == FigureKind::MaybeCount ? "NULL" : "0";
}

// The journal's reading, cycles and events, against what the file holds: every column
// the reading fills, each figure it lacks at its default.
void ExpectReadAsTheFileHoldsIt(const Journal& journal,
                                const std::map<std::string, test::TableRows>& file) {
    std::vector<CycleRow> cycles;
    journal.ForEachCycle([&](const CycleRow& row) { cycles.push_back(row); });
    const auto& rows = file.at("cycles");
    ASSERT_EQ(cycles.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CycleRow& read = cycles[i];
        const auto& held = rows[i];
        SCOPED_TRACE("cycle " + held.at("id"));
        EXPECT_EQ(std::to_string(read.id), held.at("id"));
        EXPECT_EQ(std::to_string(read.started), held.at("started"));
        EXPECT_EQ(Literal(read.ended), held.at("ended"));
        EXPECT_EQ(Quoted(read.way), held.at("way"));
        EXPECT_EQ(Quoted(OutcomeName(read.outcome)), held.at("outcome"));
        for (const Figure& figure : CycleFigures()) {
            const auto column = held.find(std::string(figure.column));
            EXPECT_EQ(Literal(figure.get(read)),
                      column != held.end() ? column->second : DefaultOf(figure))
                << figure.column;
        }
    }
    auto newestFirst = cycles;
    std::reverse(newestFirst.begin(), newestFirst.end());
    EXPECT_EQ(journal.Cycles(0, int(rows.size()) + 1), newestFirst);
    EXPECT_EQ(journal.CycleCount(), std::int64_t(rows.size()));

    const auto events = journal.Events(1000);
    const auto& held = file.at("events");
    ASSERT_EQ(events.size(), held.size());
    for (std::size_t i = 0; i < held.size(); ++i) {
        const EventRow& read = events[held.size() - 1 - i]; // newest first
        EXPECT_EQ(std::to_string(read.at), held[i].at("at"));
        EXPECT_EQ(Quoted(EventKindName(read.kind)), held[i].at("kind"));
        EXPECT_EQ(Quoted(read.text), held[i].at("text"));
    }
}

const std::string Fixtures = "tests/journal/fixtures/";

} // namespace

TEST(JournalLayout, TodaysCodeWritesTheLayoutOfTheNewestFixture) {
    const int version = Journal::LayoutVersion();
    TempDir dir;
    test::WriteTodaysJournal(dir / "journal.db");
    const std::string made = test::DumpJournal(dir / "journal.db");
    const std::string name = test::FixtureName(version);
    const std::string committed = test::ReadFixture(version);
    ASSERT_FALSE(committed.empty())
        << "There is no " << Fixtures << name << " for the journal of version " << version
        << ": make it with `journal_fixture > " << Fixtures << name << "` and keep the older ones.";
    EXPECT_EQ(committed, made) << "Today's code writes a journal other than " << Fixtures << name
                               << ". If its layout changed: add a step forward to version "
                               << version + 1 << " in journal/Journal.cpp, make " << Fixtures
                               << test::FixtureName(version + 1)
                               << " with journal_fixture, and keep " << name
                               << " (journals of version " << version
                               << " are brought forward from it).";
    EXPECT_NE(made.find("PRAGMA user_version=" + std::to_string(version) + ";"), std::string::npos);

    // The fixture makes that journal again, to the byte of its dump.
    test::JournalFromSql(dir / "again.db", committed);
    EXPECT_EQ(test::DumpJournal(dir / "again.db"), committed);
    for (int older = 1; older < version; ++older)
        EXPECT_FALSE(test::ReadFixture(older).empty())
            << "keep " << Fixtures << test::FixtureName(older);
}

// A journal of each layout opens for writing, in place: every row and figure kept, the
// figures it lacked at their defaults, its cycle left under way ended as stopped at its
// last write, and it reads back through the journal's own reading.
TEST(JournalLayout, AJournalOfEveryLayoutIsBroughtForwardWithEveryRow) {
    const struct {
        int version;
        std::size_t cycles;
        std::size_t events;
        std::vector<std::string> underWay; // ids
    } cases[] = {
        {1, 3, 1, {"3"}},
        {2, 5, 5, {"5"}},
        {3, 5, 5, {"5"}},
    };
    ASSERT_EQ(std::size(cases), std::size_t(Journal::LayoutVersion())) << "a case a fixture";
    for (const auto& c : cases) {
        SCOPED_TRACE(test::FixtureName(c.version));
        TempDir dir;
        const auto path = dir / "journal.db";
        test::JournalFromSql(path, test::ReadFixture(c.version));
        ASSERT_EQ(test::PragmaOf(path, "user_version"), c.version);
        const auto before = test::RowsOf(path);
        ASSERT_EQ(before.at("cycles").size(), c.cycles);
        ASSERT_EQ(before.at("events").size(), c.events);
        {
            SCOPED_TRACE("read as it is");
            ExpectReadAsTheFileHoldsIt(Journal(path, Journal::Mode::Read), before);
        }
        EXPECT_EQ(test::RowsOf(path), before) << "a reader changes nothing";

        { Journal journal(path, Journal::Mode::Write); }
        EXPECT_EQ(test::PragmaOf(path, "user_version"), Journal::LayoutVersion());
        const auto after = test::RowsOf(path);
        for (const auto& [table, rows] : before) {
            SCOPED_TRACE(table);
            ASSERT_EQ(after.at(table).size(), rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const auto& now = after.at(table)[i];
                const bool ends =
                    table == "cycles" &&
                    std::count(c.underWay.begin(), c.underWay.end(), rows[i].at("id")) > 0;
                for (const auto& [column, value] : rows[i]) {
                    if (ends && column == "ended")
                        EXPECT_EQ(now.at(column), rows[i].at("updated")) << "at its last write";
                    else if (ends && column == "outcome")
                        EXPECT_EQ(now.at(column), "'stopped'");
                    else
                        EXPECT_EQ(now.at(column), value) << column << " of row " << i;
                }
                // A column a step added: a figure's, at its default.
                if (table == "cycles")
                    for (const auto& [column, value] : now)
                        if (!rows[i].count(column)) {
                            const Figure* figure = FigureOf(column);
                            ASSERT_NE(figure, nullptr) << column;
                            EXPECT_EQ(value, DefaultOf(*figure)) << column;
                        }
            }
        }
        {
            SCOPED_TRACE("read brought forward");
            const Journal reader(path, Journal::Mode::Read);
            ExpectReadAsTheFileHoldsIt(reader, after);
            for (const CycleRow& row : reader.Cycles(0, int(c.cycles))) {
                if (std::count(c.underWay.begin(), c.underWay.end(), std::to_string(row.id))) {
                    EXPECT_EQ(row.outcome, Outcome::Stopped);
                }
            }
        }

        // And written on: a cycle with every figure set reads back as it was written.
        Journal journal(path, Journal::Mode::Write);
        CycleRow next;
        next.started = 1'800'000'000;
        next.ended = next.started + 60;
        next.way = "game";
        next.outcome = Outcome::Done;
        std::int64_t value = 2;
        for (const Figure& figure : CycleFigures())
            figure.set(next, figure.kind == FigureKind::Flag ? 1 : value++);
        journal.AddCycle(next, *next.ended);
        EXPECT_EQ(journal.Cycles(0, 1).at(0), next);
        EXPECT_EQ(journal.CycleCount(), std::int64_t(c.cycles) + 1);
    }
}

// A journal a later version of the program keeps is never written, so that version finds
// it as it left it; it is still read where it has what the reading needs.
TEST(JournalLayout, AJournalOfALaterVersionIsReadButNotWritten) {
    const struct {
        const char* name;
        int ahead; // versions past this program's
        const char* sql;
        bool leaveLog;       // its last writes still in the log, as a kill leaves them
        const char* notRead; // what a reader says; none when it reads
    } cases[] = {
        {"a figure of its own", 1,
         "ALTER TABLE cycles ADD COLUMN gates_opened INTEGER NOT NULL DEFAULT 4;", false, nullptr},
        {"far ahead, nothing else changed", 38, "", false, nullptr},
        {"its last writes still in its log", 1,
         "UPDATE cycles SET keys = keys + 10; "
         "INSERT INTO events (cycle, at, kind, text) VALUES (1, 1797500000, 'key', 'ключ');",
         true, nullptr},
        {"a column the reading needs renamed", 1, "ALTER TABLE cycles RENAME COLUMN way TO entry;",
         false, "нет столбца cycles.way"},
        {"an event column the reading needs gone", 1, "ALTER TABLE events DROP COLUMN text;", false,
         "нет столбца events.text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir / "journal.db";
        const int version = Journal::LayoutVersion() + c.ahead;
        test::JournalFromSql(path, test::ReadFixture(Journal::LayoutVersion()));
        test::RunSql(path,
                     std::string(c.sql) + "PRAGMA user_version=" + std::to_string(version) + ";",
                     c.leaveLog);
        ASSERT_EQ(test::PragmaOf(path, "user_version"), version);
        if (c.leaveLog) {
            ASSERT_GT(std::filesystem::file_size(path.string() + "-wal"), 0u);
        }
        const auto rows = test::RowsOf(path);
        auto files = test::FolderContents(dir.Path());

        try {
            Journal journal(path, Journal::Mode::Write);
            ADD_FAILURE() << "opened for writing";
        } catch (const JournalError& e) {
            const std::string said = e.what();
            EXPECT_EQ(said, "Журнал " + path.string() +
                                " не открыт: его вела более новая версия программы, он оставлен "
                                "как есть");
        }
        auto after = test::FolderContents(dir.Path());
        // The writer's lock stays behind, empty; the journal is left as it was.
        EXPECT_EQ(after.erase("journal.db.lock"), 1u);
        EXPECT_EQ(std::filesystem::file_size(path.string() + ".lock"), 0u);
        EXPECT_EQ(after, files) << "left as it was";
        files = test::FolderContents(dir.Path());
        EXPECT_EQ(test::PragmaOf(path, "user_version"), version);

        if (c.notRead) {
            try {
                Journal reader(path, Journal::Mode::Read);
                ADD_FAILURE() << "read";
            } catch (const JournalError& e) {
                const std::string said = e.what();
                EXPECT_NE(said.find(c.notRead), std::string::npos) << said;
                EXPECT_NE(said.find("более новая версия программы"), std::string::npos) << said;
                EXPECT_NE(said.find(path.string()), std::string::npos) << said;
            }
        } else {
            ExpectReadAsTheFileHoldsIt(Journal(path, Journal::Mode::Read), rows);
        }
        EXPECT_EQ(test::FolderContents(dir.Path()), files) << "a reader changes nothing";
    }
}
