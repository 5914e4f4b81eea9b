/*
 * Checks the journal of cycles, events and notices against real SQLite files, each test in a
 * temporary folder of its own. Most tests write through a Journal opened in Write mode, let it go
 * out of scope, and open the path again to see what stayed on disk and what opening alone changed.
 * That order matters, because a writer keeps others out while it lives and the next one ends a
 * cycle left under way. The CSV and calendar tests also set the process's time zone, since the
 * expected texts are in local time. Older layouts come from the SQL fixtures rather than from
 * today's writer.
 */
#include "Journal.h"

#include "CycleFigures.h"
#include "JournalCsv.h"
#include "JournalFixture.h"
#include "LocalTime.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <sstream>

using namespace tarmaq;
using namespace tarmaq::journal;
using tarmaq::test::TempDir;

namespace {

// In seconds, like the journal's times. It is a fixed 24 hours, which suits ages and pruning; a
// calendar day can be shorter, as the test of local days shows.
constexpr std::int64_t Day = 86400;
// 2026-12-16 18:46:36 UTC.
constexpr std::int64_t Moment = 1797446796;

// The process's time zone for a test, put back afterwards.
class TimeZone {
public:
    // Takes zones in POSIX form, where the sign is reversed: "MSK-3" is three hours ahead of UTC
    // and "PST8" eight behind. The old value is copied before setenv, which may invalidate the
    // pointer getenv gave, and tzset makes the C library take up the change.
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Objects in one scope are destroyed in reverse order, so several can be stacked in a test:
    // each puts back the zone of the one before it, and the first puts back the process's own.
    ~TimeZone() {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was not set at all, which is not the same as set to an empty text: the
    // destructor then removes the variable instead of setting it.
    std::optional<std::string> old_;
};

// A finished cycle of ten minutes with fixed figures, which the expected totals and CSV records
// below are worked out from; changing one here changes those too. The id is not set: AddCycle
// fills it in, which is why tests pass it a named row and not a temporary.
CycleRow Row(std::int64_t started, int sent = 1) {
    CycleRow row;
    row.started = started;
    row.ended = started + 600;
    row.way = "portal";
    row.outcome = Outcome::Done;
    row.firmsReady = 6;
    row.profitCollected = true;
    row.transitsWaiting = 7;
    row.accepts = 2;
    row.rewards = 1;
    row.awards = 3;
    row.keys = 1;
    row.sent = sent != 0;
    row.aircraftAccepted = 7;
    return row;
}

} // namespace

TEST(Journal, RowsAreKeptAcrossRunsAndACycleLeftUnderWayEndsAtItsLastWrite) {
    TempDir dir;
    const auto path = dir / "journal.db";
    CycleRow under = Row(Moment);
    {
        // The inner block closes this writer before the file is opened again. Closing does not end
        // the open cycle, so the file is left with one under way, as after a kill.
        Journal journal(path, Journal::Mode::Write);
        CycleRow done = Row(Moment - 3600);
        journal.AddCycle(done, Moment - 3000);
        // No end time together with UnderWay is how an unfinished cycle is held. The second
        // argument of AddCycle and UpdateCycle is the time of the write, and the last one, Moment
        // + 20, later becomes the cycle's end.
        under.ended.reset();
        under.outcome = Outcome::UnderWay;
        journal.AddCycle(under, Moment + 10);
        under.accepts = 5;
        journal.UpdateCycle(under, Moment + 20); // then the program is killed
    }
    {
        const Journal reader(path, Journal::Mode::Read);
        const auto rows = reader.Cycles(0, 10);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_FALSE(rows[0].ended) << "a reader leaves the cycle under way as it is";
    }
    // Opening for writing is itself the step under test: it closes the cycle the earlier run left,
    // before any call is made on the journal.
    Journal journal(path, Journal::Mode::Write);
    const auto rows = journal.Cycles(0, 10);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, under.id) << "newest first";
    EXPECT_EQ(rows[0].outcome, Outcome::Stopped);
    // The end is the time given to UpdateCycle, not the Moment + 600 that Row had put there before
    // it was reset, nor the time of this opening.
    EXPECT_EQ(rows[0].ended, Moment + 20);
    EXPECT_EQ(rows[0].accepts, 5);
    // Compares the whole row, so a change to any field of a finished cycle would show. Only the id
    // has to be added, 1 for the first row of a new file.
    EXPECT_EQ(rows[1], [] {
        auto done = Row(Moment - 3600);
        done.id = 1;
        return done;
    }());
}

// While one copy writes the journal, a second one (of this process or another) is turned
// away before it touches the file: the first one's cycle under way stays under way, its
// rows stay as they are, and readers read on. Once the first is gone, the next one writes.
TEST(Journal, OneWriterAtATime) {
    struct Case {
        const char* name;
        bool anotherProcess;
    };
    // Both cases are needed because a lock can work in one and not in the other: POSIX record
    // locks, for one, belong to the process and do not stop a second opening within it.
    const Case cases[] = {{"in this process", false}, {"in another process", true}};
    const std::string refused = "его уже ведет другая запущенная копия программы";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir / "alice.journal.db";
        CycleRow under = Row(Moment);
        under.ended.reset();
        under.outcome = Outcome::UnderWay;
        {
            Journal first(path, Journal::Mode::Write);
            CycleRow done = Row(Moment - 3600);
            first.AddCycle(done, Moment - 3000);
            first.AddCycle(under, Moment + 10);
            // Taken while the first writer is open and compared after the refusal. Had the second
            // opening ended the cycle under way, its outcome and end would differ here.
            const auto before = first.Cycles(0, 10);

            std::string said;
            if (c.anotherProcess) {
                // The child says what it was told through its exit: 0 for turned away as
                // expected, 1 for opened, 2 for turned away for another reason.
                const pid_t child = ::fork();
                ASSERT_GE(child, 0);
                // The child is a copy of the whole test process, so it must leave through _exit:
                // that runs no destructors or exit handlers, and the copied TempDir and first
                // journal are not torn down under the parent. An ASSERT in the child would be
                // recorded only in its own memory, hence the answer by exit status.
                if (child == 0) {
                    try {
                        Journal second(path, Journal::Mode::Write);
                        ::_exit(1);
                    } catch (const JournalError& e) {
                        ::_exit(std::string(e.what()).find(refused) != std::string::npos ? 0 : 2);
                    }
                }
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                // The exit status means something only if the child ended by itself; one killed by
                // a signal has none to read.
                ASSERT_TRUE(WIFEXITED(status));
                EXPECT_EQ(WEXITSTATUS(status), 0) << "1: it opened, 2: it was refused otherwise";
            } else {
                try {
                    Journal second(path, Journal::Mode::Write);
                    ADD_FAILURE() << "a second writer opened the journal";
                } catch (const JournalError& e) {
                    said = e.what();
                }
                EXPECT_NE(said.find(refused), std::string::npos) << said;
                // The message has to name the file as well as the reason. Only this case checks
                // it, since the child hands back no text.
                EXPECT_NE(said.find(path.string()), std::string::npos) << said;
            }
            EXPECT_EQ(first.Cycles(0, 10), before) << "the first one's rows as they were";
            const Journal reader(path, Journal::Mode::Read);
            ASSERT_EQ(reader.CycleCount(), 2);
            EXPECT_FALSE(reader.Cycles(0, 1)[0].ended) << "its cycle is still under way";
            CycleRow next = Row(Moment + 700);
            first.AddCycle(next, Moment + 700);
            // The next id in a row shows that the refused opening added no cycle of its own in
            // between.
            EXPECT_EQ(next.id, under.id + 1) << "the first one goes on writing";
        }
        // The first journal went with the block above, and its hold on the file with it. The count
        // of 3 is the finished cycle, the one under way and the one added after the refusal.
        Journal next(path, Journal::Mode::Write);
        EXPECT_EQ(next.CycleCount(), 3) << "the first one is gone: the next one writes";
    }
}

TEST(Journal, OldRowsGoOnceADay) {
    TempDir dir;
    Journal journal(dir / "journal.db", Journal::Mode::Write);
    // One cycle on each side of the age limit and one recent. AddCycle runs before AddEvent
    // because the event is filed under the id it fills in. The first prune drops the 401-day cycle
    // and its event and leaves two of each.
    for (const std::int64_t age : {401 * Day, 399 * Day, 1 * Day}) {
        CycleRow row = Row(Moment - age);
        journal.AddCycle(row, Moment);
        journal.AddEvent(row.id, {Moment - age, EventKind::Key, "Найден ключ"});
    }
    journal.Prune(Moment);
    EXPECT_EQ(journal.CycleCount(), 2);
    EXPECT_EQ(journal.Events(10).size(), 2u);

    // Far past the limit, so only the once-a-day rule can keep it. One second short of a day after
    // the last prune it stays, and at exactly a day it goes. By then the 399-day cycle is 400 days
    // old and is still kept, which leaves 2.
    CycleRow older = Row(Moment - 500 * Day);
    journal.AddCycle(older, Moment);
    journal.Prune(Moment + Day - 1);
    EXPECT_EQ(journal.CycleCount(), 3) << "not again within the day";
    journal.Prune(Moment + Day);
    EXPECT_EQ(journal.CycleCount(), 2);
}

TEST(Journal, TotalsCountTheCyclesBegunInTheStretch) {
    TempDir dir;
    Journal journal(dir / "journal.db", Journal::Mode::Write);
    // Three starts around the ends of the stretch: at its beginning, inside it and at its end.
    for (const auto& [started, sent] :
         {std::pair{Moment - 10, 1}, std::pair{Moment - 5, 0}, std::pair{Moment, 1}}) {
        CycleRow row = Row(started, sent);
        row.failedLoads = 2;
        journal.AddCycle(row, Moment);
    }
    // The beginning counts and the end does not, so stretches laid end to end count no cycle
    // twice. Two cycles fall in: accepts 2 + 2 = 4, awards 3 + 3 = 6, failed loads 2 + 2 = 4,
    // aircraft 7 + 7 = 14, and one chain sent, since the cycle at Moment - 5 has none.
    EXPECT_EQ(journal.TotalsBetween(Moment - 10, Moment), (Totals{.cycles = 2,
                                                                  .profitCollections = 2,
                                                                  .accepts = 4,
                                                                  .chainsSent = 1,
                                                                  .awards = 6,
                                                                  .keys = 2,
                                                                  .failedLoads = 4,
                                                                  .relogins = 0,
                                                                  .rewards = 2,
                                                                  .aircraftAccepted = 14}));
    // A stretch without cycles gives zeros, not an error.
    EXPECT_EQ(journal.TotalsBetween(Moment + 1, Moment + 2), Totals{});
}

TEST(Journal, CsvIsRfc4180WithLocalTimesAndTheirOffset) {
    const TimeZone moscow("MSK-3");
    TempDir dir;
    Journal journal(dir / "journal.db", Journal::Mode::Write);
    CycleRow done = Row(Moment);
    journal.AddCycle(done, Moment);
    // Left at its defaults but for the start and the way, to show how missing values are written:
    // the end, the outcome, firms_ready and transits_waiting come out as empty fields, while
    // profit_collected and the plain counts come out as 0. Records run oldest first, unlike
    // Cycles.
    CycleRow under;
    under.started = Moment + 3600;
    under.way = "game";
    journal.AddCycle(under, Moment + 3600);
    std::ostringstream csv;
    WriteCyclesCsv(journal, csv);
    EXPECT_EQ(
        csv.str(),
        "started,ended,way,outcome,firms_ready,profit_collected,transits_waiting,accepts,rewards,"
        "awards,keys,sent,failed_loads,relogins,aircraft_accepted\r\n"
        "2026-12-16T21:46:36+03:00,2026-12-16T21:56:36+03:00,portal,done,6,1,7,2,1,3,1,1,0,0,7\r\n"
        "2026-12-16T22:46:36+03:00,,game,,,0,,0,0,0,0,0,0,0,0\r\n");

    // The same instant in other zones: 18:46:36 UTC less 8 hours is 10:46:36, and with 5:30 added
    // it is 00:16:36 of the next day, so the date has to move and the offset keep its minutes.
    const TimeZone west("PST8");
    EXPECT_EQ(platform::IsoLocalTime(Moment), "2026-12-16T10:46:36-08:00");
    const TimeZone half("IST-5:30");
    EXPECT_EQ(platform::IsoLocalTime(Moment), "2026-12-17T00:16:36+05:30");
}

// Several accounts' journals in one CSV: the account's name first (quoted where it must be),
// every cycle by its start, those begun at the same second in the accounts' order; an account
// with no journal adds none.
TEST(Journal, AccountsCsvHasEveryAccountsCyclesByTimeWithTheAccountFirst) {
    const TimeZone moscow("MSK-3");
    TempDir dir;
    Journal first(dir / "first.db", Journal::Mode::Write);
    Journal second(dir / "second.db", Journal::Mode::Write);
    // The two lists interleave and meet at Moment + 20. Merged, the order is second, first,
    // second, first, second; the tie goes to "pilot" because it comes first in the list given to
    // the writer.
    for (const std::int64_t started : {Moment + 20, Moment + 40}) {
        CycleRow row = Row(started);
        first.AddCycle(row, Moment);
    }
    for (const std::int64_t started : {Moment, Moment + 20, Moment + 60}) {
        CycleRow row = Row(started);
        // Differs from Row's 1, so records of the two accounts that begin at the same second can
        // be told apart beyond the name.
        row.keys = 5;
        second.AddCycle(row, Moment);
    }
    std::ostringstream csv;
    WriteAccountsCyclesCsv({{"pilot", &first}, {"a,b", &second}, {"ghost", nullptr}}, csv);
    // The header is taken from the single-account CSV, so the test holds the two forms to the same
    // columns in the same order, with only "account" put in front.
    std::ostringstream own;
    WriteCyclesCsv(first, own);
    const std::string header = own.str().substr(0, own.str().find("\r\n"));
    // Builds the expected line; the account is given already quoted, as it should stand in the
    // file. It formats times in the zone set above, just as the writer does.
    const auto record = [](const char* account, std::int64_t started, int keys) {
        CycleRow row = Row(started);
        row.keys = keys;
        return account + std::string(",") + CsvRecord(row) + "\r\n";
    };
    EXPECT_EQ(csv.str(), "account," + header + "\r\n" + record("\"a,b\"", Moment, 5) +
                             record("pilot", Moment + 20, 1) + record("\"a,b\"", Moment + 20, 5) +
                             record("pilot", Moment + 40, 1) + record("\"a,b\"", Moment + 60, 5));

    // A form with another separator, borrowing the plain form's way of writing times, ways and
    // outcomes. The quoting must follow the separator: "a;b" needs quotes here, as "a,b" did with
    // commas.
    CsvForm excel;
    excel.separator = ';';
    excel.byteOrderMark = true;
    excel.accountTitle = "Аккаунт";
    excel.time = Rfc4180().time;
    excel.way = Rfc4180().way;
    excel.outcome = Rfc4180().outcome;
    std::ostringstream semicolons;
    WriteAccountsCyclesCsv({{"a;b", &first}}, semicolons, excel);
    // The three bytes are the UTF-8 byte order mark, which has to come before anything else in the
    // output, the account's title included.
    EXPECT_TRUE(semicolons.str().starts_with("\xEF\xBB\xBF"
                                             "Аккаунт;started;"))
        << semicolons.str();
    EXPECT_NE(semicolons.str().find("\r\n\"a;b\";"), std::string::npos) << semicolons.str();
}

// A separator, a quote or a line break calls for quotes, and a quote inside is doubled. An empty
// text stays empty and Cyrillic letters alone need no quoting.
TEST(Journal, CsvFieldsAreQuotedOnlyWhereTheyMustBe) {
    const struct {
        const char* text;
        const char* field;
    } cases[] = {{"plain", "plain"},
                 {"", ""},
                 {"a,b", "\"a,b\""},
                 {"say \"hi\"", "\"say \"\"hi\"\"\""},
                 {"two\r\nlines", "\"two\r\nlines\""},
                 {"Найден ключ", "Найден ключ"}};
    for (const auto& c : cases)
        EXPECT_EQ(CsvField(c.text), c.field) << c.text;
}

TEST(Journal, LocalDaysAreCalendarDays) {
    // Central European time with its rules spelled out, so the test does not depend on the
    // system's zone files: forward on the last Sunday of March at 02:00, back on the last Sunday
    // of October at 03:00.
    const TimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    // 2026-03-30 12:00 UTC, the day after the clock went forward.
    const std::int64_t afterChange = 1774872000;
    const std::int64_t today = platform::LocalDayStart(afterChange);
    EXPECT_EQ(platform::IsoLocalTime(today), "2026-03-30T00:00:00+02:00");
    EXPECT_EQ(platform::IsoLocalTime(platform::LocalDayStart(afterChange, 1)),
              "2026-03-29T00:00:00+01:00");
    // Midnight of the 29th is 23:00 UTC and midnight of the 30th 22:00 UTC, 23 hours later. Taking
    // 86400 seconds off today's start would land at 23:00 on the 28th, so day starts have to be
    // found through the calendar.
    EXPECT_EQ(today - platform::LocalDayStart(afterChange, 1), 23 * 3600) << "the short day";
    // Its hours by the clock: the skipped one is empty, and the last ends at midnight.
    const std::int64_t shortDay = today - 3600;
    EXPECT_EQ(platform::IsoLocalTime(platform::LocalHourStart(shortDay, 3)),
              "2026-03-29T03:00:00+02:00");
    // The clock goes from 02:00 straight to 03:00, so both hours begin at the same instant and the
    // span from 2 to 3 has no length; a cycle can't fall into it.
    EXPECT_EQ(platform::LocalHourStart(shortDay, 2), platform::LocalHourStart(shortDay, 3));
    EXPECT_EQ(platform::LocalHourStart(shortDay, 23), today - 3600);
    // Hour 24 is accepted and means the next midnight, so the end of hour h is always the start of
    // h + 1, the last hour included.
    EXPECT_EQ(platform::LocalHourStart(shortDay, 24), today);
}

TEST(Journal, FilesThatAreNoJournalAreRefusedAndLeftAsTheyAre) {
    TempDir dir;
    const auto path = dir / "journal.db";
    // Each content fails differently: short text, noise of 8192 bytes, and a bare 100-byte SQLite
    // header. The header's length is passed as 16 because the zero byte ending the signature is
    // part of it and would otherwise be cut off. For this last case only a word of the message is
    // checked.
    const struct {
        const char* name;
        std::string content;
        const char* reason;
    } cases[] = {
        {"text", "[Auth]\nLogin=pilot\n", "не является журналом"},
        {"noise", std::string(8192, '\x5A'), "не является журналом"},
        {"an SQLite header and nothing after it",
         std::string("SQLite format 3\0", 16) + std::string(84, '\0'), "журнал"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(path, c.content);
        // The writer goes first and the reader then meets the same file, so the content is
        // compared after each of them; a log file beside it would also mean that SQLite had begun
        // to write.
        for (const auto mode : {Journal::Mode::Write, Journal::Mode::Read}) {
            try {
                Journal journal(path, mode);
                ADD_FAILURE() << "opened";
            } catch (const JournalError& e) {
                EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
            }
            EXPECT_EQ(test::ReadFile(path), c.content);
            EXPECT_FALSE(std::filesystem::exists(dir / "journal.db-wal"));
        }
    }
    std::filesystem::remove(path);
    // A missing file is an error for a reader, though a writer makes one, as the other tests rely
    // on.
    EXPECT_THROW(Journal(path, Journal::Mode::Read), JournalError) << "no journal yet";
    EXPECT_FALSE(std::filesystem::exists(path)) << "a reader makes none";
}

namespace {

// A journal as the first version of the program left it (fixtures/journal-v1.sql): no
// aircraft_accepted column, user_version 1, two ended cycles and one a kill left under way.
void WriteVersionOneJournal(const std::filesystem::path& path) {
    const std::string sql = test::ReadFixture(1);
    // Stops on a missing or wrong fixture, naming it, before a database is made from it. ASSERT
    // needs a function that returns void.
    ASSERT_NE(sql.find("CREATE TABLE cycles"), std::string::npos) << test::FixtureName(1);
    test::JournalFromSql(path, sql);
}

// Reads through SQLite directly, not through Journal, so the check does not lean on the code under
// test. Gives -1 when there is no row to read, including when the statement could not be prepared.
// The statement is finalized first, as sqlite3_close refuses while one is open.
std::int64_t Pragma(const std::filesystem::path& path, const char* pragma) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, (std::string("PRAGMA ") + pragma).c_str(), -1, &stmt, nullptr);
    const std::int64_t value =
        sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
}

std::string AllCsv(const Journal& journal) {
    std::ostringstream csv;
    WriteCyclesCsv(journal, csv);
    return csv.str();
}

} // namespace

// A journal kept by the first version is read as it is, and brought forward in place on
// the first write: every row and event stays, the new figure reads 0 in the old rows.
TEST(Journal, AnOlderJournalIsReadAndBroughtForwardWithoutLosingARow) {
    const TimeZone moscow("MSK-3");
    TempDir dir;
    const auto path = dir / "journal.db";
    WriteVersionOneJournal(path);
    // The two ended cycles must read the same before and after the step forward. Their last field
    // is aircraft_accepted, which the old file has no column for and which therefore reads 0.
    const std::string oldRows =
        "2026-12-16T21:46:36+03:00,2026-12-16T21:56:36+03:00,portal,done,6,1,7,2,1,3,1,1,0,0,0\r\n"
        "2026-12-16T22:46:36+03:00,2026-12-16T22:56:36+03:00,game,idle,2,0,1,0,0,0,0,0,1,1,0\r\n";
    {
        const Journal reader(path, Journal::Mode::Read);
        EXPECT_EQ(AllCsv(reader), CsvHeader() + "\r\n" + oldRows +
                                      "2026-12-16T23:46:36+03:00,,game,,9,1,,0,0,0,0,0,0,0,0\r\n");
        EXPECT_EQ(reader.TotalsBetween(0, Moment + Day).aircraftAccepted, 0);
        EXPECT_EQ(reader.TotalsBetween(0, Moment + Day).rewards, 1);
    }
    // Checked once the reader is closed: the missing column was made up for in reading, and the
    // file still says version 1.
    EXPECT_EQ(Pragma(path, "user_version"), 1) << "a reader changes nothing";

    {
        // This one opening does two things: it brings the layout forward and ends the third cycle,
        // which the reader above showed with no end. The cycle added next has a figure the old
        // layout could not hold, so reading it back proves that the new column is in place.
        Journal journal(path, Journal::Mode::Write);
        CycleRow next = Row(Moment + 3 * 3600);
        next.aircraftAccepted = 12;
        journal.AddCycle(next, Moment + 3 * 3600);
        ASSERT_EQ(journal.CycleCount(), 4);
        EXPECT_EQ(journal.Events(10).size(), 1u);
        EXPECT_EQ(journal.Cycles(0, 1)[0], next);
    }
    EXPECT_EQ(Pragma(path, "user_version"), Journal::LayoutVersion());
    EXPECT_EQ(Pragma(path, "application_id"), 0x54514A31);
    const Journal reader(path, Journal::Mode::Read);
    // The third cycle now ends at 23:46:40, four seconds after its start, the time of its last
    // write in the fixture. The total of 12 below comes from the new cycle alone, the three old
    // ones adding 0 each.
    EXPECT_EQ(AllCsv(reader),
              CsvHeader() + "\r\n" + oldRows +
                  "2026-12-16T23:46:36+03:00,2026-12-16T23:46:40+03:00,game,stopped,9,1,,0,0,0,0,0,"
                  "0,0,0\r\n"
                  "2026-12-17T00:46:36+03:00,2026-12-17T00:56:36+03:00,portal,done,6,1,7,2,1,3,1,"
                  "1,0,0,12\r\n");
    EXPECT_EQ(reader.TotalsBetween(0, Moment + Day).aircraftAccepted, 12);

    // Written once more: nothing to add, nothing lost.
    { Journal again(path, Journal::Mode::Write); }
    EXPECT_EQ(Journal(path, Journal::Mode::Read).CycleCount(), 4);
}

// Another program's database with a table of the same name is never brought forward.
TEST(Journal, AnotherProgramsCyclesTableIsLeftAsItIs) {
    TempDir dir;
    const auto path = dir / "journal.db";
    {
        // Made with plain SQLite, so neither user_version nor application_id is set and both stay
        // 0. The table's name and two of its columns match the journal's, which must not be enough
        // to pass for one.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.string().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE cycles (id INTEGER PRIMARY KEY, started INTEGER);"
                               "INSERT INTO cycles VALUES (1, 5);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // Read after the connection is closed and compared byte for byte, so even a changed mark in
    // the file's header would fail the test.
    const std::string before = test::ReadFile(path);
    EXPECT_THROW(Journal(path, Journal::Mode::Write), JournalError);
    EXPECT_EQ(test::ReadFile(path), before);
}

// The window shows every figure once, in the description's order but for those it places
// beside another, and leaves out of its table those it says.
TEST(Journal, TheWindowShowsEachFigureOnceInItsPlace) {
    std::vector<std::string_view> shown, inTable;
    for (const Figure* figure : FiguresAsShown()) {
        shown.push_back(figure->column);
        if (figure->inTable)
            inTable.push_back(figure->column);
    }
    // aircraft_accepted is the last column of the CSV but stands right after transits_waiting
    // here. A new figure has to be added to this list, and unless it is left out of the table the
    // count of all but one below still holds.
    EXPECT_EQ(shown,
              (std::vector<std::string_view>{"firms_ready", "profit_collected", "transits_waiting",
                                             "aircraft_accepted", "accepts", "rewards", "awards",
                                             "keys", "sent", "failed_loads", "relogins"}));
    EXPECT_EQ(std::count(inTable.begin(), inTable.end(), "accepts"), 0);
    EXPECT_EQ(inTable.size(), CycleFigures().size() - 1);
    for (const Figure& figure : CycleFigures())
        EXPECT_EQ(std::count(shown.begin(), shown.end(), figure.column), 1) << figure.column;
}

// The notices keep their delivery on each channel: what was said last of a channel stands,
// the waiting ones come back oldest first (not those made before the given time), and old
// ones go with the prune. A journal from before the notices reads none until written.
TEST(Journal, NoticesKeepTheirDeliveryPerChannel) {
    TempDir dir;
    const auto path = dir / "journal.db";
    // The caller gives the id, the database does not. Each notice starts out Waiting on both
    // channels, and SaveDelivery then replaces the entry of one channel.
    const auto notice = [](std::int64_t id, std::int64_t at, const char* kind) {
        return NoticeRow{id,
                         at,
                         kind,
                         std::string("текст ") + kind,
                         "pilot",
                         "desk",
                         {{"telegram", DeliveryState::Waiting, at, 0, ""},
                          {"ntfy", DeliveryState::Waiting, at, 0, ""}}};
    };
    {
        Journal journal(path, Journal::Mode::Write);
        EXPECT_EQ(journal.NewestNoticeId(), 0);
        // Ten seconds older than the keeping time, yet it stays until Prune is called: adding a
        // notice drops nothing.
        journal.AddNotice(notice(1, Moment - Journal::KeptSeconds - 10, "summary"));
        journal.AddNotice(notice(2, Moment, "login_refused"));
        journal.AddNotice(notice(3, Moment + 60, "page_changed"));
        journal.AddNotice(notice(4, Moment + 120, "pages_back"));
        // Written twice (kept after a failed write and written again): the first stays.
        auto again = notice(3, Moment + 60, "page_changed");
        // Only the text differs, so the check of all[1] below tells which of the two writes
        // stayed.
        again.text = "другой";
        journal.AddNotice(again);
        journal.SaveDelivery(2, {"telegram", DeliveryState::Delivered, Moment + 5, 0, ""});
        journal.SaveDelivery(2, {"ntfy", DeliveryState::Waiting, Moment + 5, 1, "нет соединения"});
        journal.SaveDelivery(2, {"ntfy", DeliveryState::GivenUp, Moment + Day, 9, "нет ответа"});
        journal.SaveDelivery(3, {"ntfy", DeliveryState::Waiting, Moment + 70, 2, "код 502"});
        journal.SaveDelivery(4, {"telegram", DeliveryState::Delivered, Moment + 121, 0, ""});
        journal.SaveDelivery(4, {"ntfy", DeliveryState::Delivered, Moment + 122, 0, ""});
        EXPECT_EQ(journal.NewestNoticeId(), 4);

        const auto all = journal.Notices(10);
        ASSERT_EQ(all.size(), 4u);
        EXPECT_EQ(all[0].id, 4);
        EXPECT_EQ(all[1].text, "текст page_changed");
        // The ntfy entry was saved twice for this notice and only the later one is left, one entry
        // a channel and not a history.
        EXPECT_EQ(all[2].deliveries,
                  (std::vector<DeliveryRow>{
                      {"telegram", DeliveryState::Delivered, Moment + 5, 0, ""},
                      {"ntfy", DeliveryState::GivenUp, Moment + Day, 9, "нет ответа"}}));
        EXPECT_EQ(journal.Notices(2).size(), 2u);

        std::vector<std::int64_t> waiting;
        for (const NoticeRow& row : journal.WaitingNotices(0))
            waiting.push_back(row.id);
        // A notice waits while at least one of its channels does. Notice 2 is delivered on one and
        // given up on the other, and 4 is delivered on both, so 1 and 3 remain. With Moment as the
        // lower limit 1 drops out too, and 3 comes with both its channels.
        EXPECT_EQ(waiting, (std::vector<std::int64_t>{1, 3}));
        const auto recent = journal.WaitingNotices(Moment);
        ASSERT_EQ(recent.size(), 1u);
        EXPECT_EQ(recent[0].deliveries,
                  (std::vector<DeliveryRow>{
                      {"telegram", DeliveryState::Waiting, Moment + 60, 0, ""},
                      {"ntfy", DeliveryState::Waiting, Moment + 70, 2, "код 502"}}));

        // Notice 1 is past the limit and goes although it is still waiting on both channels; being
        // undelivered does not keep it.
        journal.Prune(Moment + 100);
        EXPECT_EQ(journal.Notices(10).size(), 3u);
        EXPECT_EQ(journal.WaitingNotices(0).size(), 1u);
    }
    EXPECT_EQ(Journal(path, Journal::Mode::Read).Notices(10).size(), 3u);

    const auto older = dir / "older.db";
    // A version 2 journal, from before notices. Both readings must give an empty list rather than
    // fail, and the first opening for writing then makes room for notice 7.
    test::JournalFromSql(older, test::ReadFixture(2));
    EXPECT_TRUE(Journal(older, Journal::Mode::Read).Notices(10).empty());
    EXPECT_TRUE(Journal(older, Journal::Mode::Read).WaitingNotices(0).empty());
    { Journal(older, Journal::Mode::Write).AddNotice(notice(7, Moment, "no_work")); }
    EXPECT_EQ(Journal(older, Journal::Mode::Read).NewestNoticeId(), 7);
}
