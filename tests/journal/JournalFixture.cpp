/*
 * Makes SQLite journals with fixed contents for the tests and reads database files back into forms
 * that can be compared. One path writes a journal through the Journal class, dumps it as SQL text,
 * and later builds a file again by running such text. The dump and the row maps both go through
 * one small connection class whose queries return values as SQL literals, so NULL, numbers, text
 * and blobs stay distinct. Folder snapshots work on file bytes instead, without opening a
 * database.
 */
#include "JournalFixture.h"

#include "CycleFigures.h"
#include "Journal.h"

#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace tarmaq::test {

namespace {

using journal::CycleRow;
using journal::DeliveryState;
using journal::EventKind;
using journal::Figure;
using journal::FigureKind;
using journal::Outcome;

// 2026-12-16 18:46:36 UTC, and a cycle's length.
constexpr std::int64_t Moment = 1797446796;
// Cycles start this far apart, while an ended one lasts 600 to 603 seconds, so no two overlap.
constexpr std::int64_t Hour = 3600;

// A value for every figure, different from cycle to cycle and from figure to figure, so
// that a figure read from another's column shows; a count not read in the second cycle.
void FillFigures(CycleRow& row, int cycle) {
    // Counts the figures of every kind, so the values depend on the order of CycleFigures():
    // putting a figure in the middle changes those after it.
    int k = 0;
    for (const Figure& figure : journal::CycleFigures()) {
        ++k;
        switch (figure.kind) {
        case FigureKind::MaybeCount:
            // In cycle 2 the third figure gets 2 * 5 + 3 = 13; adding k keeps these values
            // distinct within a cycle.
            figure.set(row, cycle == 1 ? std::nullopt : std::optional<std::int64_t>(cycle * 5 + k));
            break;
        case FigureKind::Flag:
            // Neighbouring figures get opposite flags, and each flag flips from one cycle to the
            // next.
            figure.set(row, (cycle + k) % 2);
            break;
        case FigureKind::Count:
            // Cycle 2, figure 4 gives (14 + 12) % 11 = 4. The remainder keeps the numbers small;
            // as 11 is prime, values within a cycle repeat only for figures 11 places apart.
            figure.set(row, (cycle * 7 + k * 3) % 11);
            break;
        }
    }
}

// Owns one connection for as long as the object lives and turns SQLite's error codes into
// exceptions.
class Db {
public:
    Db(const std::filesystem::path& file, int flags) {
        if (sqlite3_open_v2(file.string().c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            // A failed open can still leave a handle that holds the message, so the text is copied
            // before the close. The close is needed here because the destructor does not run for a
            // constructor that throws.
            const std::string why = sqlite3_errmsg(db_);
            sqlite3_close(db_);
            throw std::runtime_error(file.string() + ": " + why);
        }
    }
    ~Db() { sqlite3_close(db_); }
    // Without this, closing the last connection copies the write-ahead log into the database and
    // deletes the log.
    void LeaveLogOnClose() { sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr); }
    // A copy would close the same handle a second time.
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    void Exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            // SQLite allocated the message, so it is copied and freed before the throw.
            const std::string why = error ? error : "";
            sqlite3_free(error);
            throw std::runtime_error(why);
        }
    }
    // Each row of a query, its values as SQL literals.
    std::vector<std::vector<std::string>> Query(const std::string& sql,
                                                std::vector<std::string>* names = nullptr) {
        sqlite3_stmt* stmt = nullptr;
        // Only the first statement of the text is prepared; Exec is the one that runs several.
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_) + (": " + sql));
        const int columns = sqlite3_column_count(stmt);
        // Names are appended, not replaced, so callers pass an empty vector. They are filled
        // before any row is read and are there for an empty table too.
        if (names)
            for (int c = 0; c < columns; ++c)
                names->push_back(sqlite3_column_name(stmt, c));
        std::vector<std::vector<std::string>> rows;
        int code;
        while ((code = sqlite3_step(stmt)) == SQLITE_ROW) {
            auto& row = rows.emplace_back();
            for (int c = 0; c < columns; ++c)
                row.push_back(Literal(stmt, c));
        }
        // Finalized before the result is checked: a statement left open by the throw would make
        // sqlite3_close refuse to close the connection.
        sqlite3_finalize(stmt);
        if (code != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_) + (": " + sql));
        return rows;
    }

private:
    static std::string Literal(sqlite3_stmt* stmt, int c) {
        switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_NULL:
            return "NULL";
        case SQLITE_INTEGER:
            return std::to_string(sqlite3_column_int64(stmt, c));
        case SQLITE_FLOAT: {
            char text[32];
            // 17 significant digits are enough to tell any two doubles apart; the longest such
            // text, with sign and exponent, fits in 32 bytes.
            std::snprintf(text, sizeof text, "%.17g", sqlite3_column_double(stmt, c));
            return text;
        }
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, c));
            std::string hex = "X'";
            // The bytes 0A FF become X'0AFF'. An empty blob may come as a null pointer, but then
            // the loop does not run and the result is X''.
            for (int i = 0; i < sqlite3_column_bytes(stmt, c); ++i) {
                char two[3];
                std::snprintf(two, sizeof two, "%02X", bytes[i]);
                hex += two;
            }
            return hex + "'";
        }
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            std::string quoted = "'";
            // The length is asked for after the text, so it counts the bytes of the UTF-8 form. A
            // quote inside is doubled: it's becomes 'it''s'.
            for (const char ch : std::string(text, std::size_t(sqlite3_column_bytes(stmt, c)))) {
                if (ch == '\'')
                    quoted += '\'';
                quoted += ch;
            }
            return quoted + "'";
        }
        }
    }

    sqlite3* db_ = nullptr;
};

// The tables and indexes made by statements (not SQLite's own), in the order made.
std::vector<std::vector<std::string>> Schema(Db& db) {
    // Creation order puts a table ahead of its indexes, so the statements can be run again in the
    // order returned.
    return db.Query("SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL AND "
                    "name NOT LIKE 'sqlite_%' ORDER BY rowid");
}

// A literal back as its text (a number as it is).
std::string Unquoted(const std::string& literal) {
    if (literal.empty() || literal[0] != '\'')
        return literal;
    std::string text;
    // Starts after the opening quote and stops before the closing one. Of a doubled quote the
    // first is kept and the second skipped, so 'it''s' gives it's.
    for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
        text += literal[i];
        if (literal[i] == '\'')
            ++i;
    }
    return text;
}

} // namespace

// Every moment is counted from one constant and no clock is read here, so the times passed in are
// the same on each run.
void WriteTodaysJournal(const std::filesystem::path& file) {
    if (std::filesystem::exists(file))
        throw std::runtime_error(file.string() + " is there already");
    journal::Journal journal(file, journal::Journal::Mode::Write);
    journal.Prune(Moment);
    const struct {
        const char* way;
        Outcome outcome;
    } ended[] = {{"game", Outcome::Done},
                 {"portal", Outcome::Idle},
                 {"portal", Outcome::Stalled},
                 {"game", Outcome::Stopped}};
    int cycle = 0;
    for (const auto& e : ended) {
        const std::int64_t started = Moment + cycle * Hour;
        CycleRow row;
        row.started = started;
        row.way = e.way;
        // Added with only its start and way, then updated with figures and an end, the two steps a
        // real cycle goes through.
        journal.AddCycle(row, started);
        FillFigures(row, cycle);
        // The index makes each length different: the third cycle, index 2, ends 602 seconds after
        // its start.
        row.ended = started + 600 + cycle;
        row.outcome = e.outcome;
        journal.UpdateCycle(row, *row.ended);
        ++cycle;
    }
    // Events name their cycles by number, counting from 1 in the order added above, so reordering
    // those cycles moves the events to others. One event below belongs to no cycle.
    journal.AddEvent(1, {Moment + 120, EventKind::Key, "Найден ключ"});
    journal.AddEvent(2, {Moment + Hour + 30, EventKind::FailedLoad,
                         "Страница не загрузилась: 'http://game.test/page', код 502"});
    journal.AddEvent(std::nullopt,
                     {Moment + 2 * Hour + 5, EventKind::Relogin, "Повторный вход, \"сайт игры\""});
    journal.AddEvent(4, {Moment + 3 * Hour + 600, EventKind::Stop, "Остановлен"});
    // The last one under way, written twice, then the program is killed.
    const std::int64_t started = Moment + cycle * Hour;
    // The index is 4 after the loop, so this cycle starts four hours after the first. Its end and
    // outcome are left unset, which is what marks it as unfinished.
    CycleRow under;
    under.started = started;
    under.way = "portal";
    journal.AddCycle(under, started);
    FillFigures(under, cycle);
    journal.UpdateCycle(under, started + 40);
    // The id is read from the row, so this has to come after AddCycle. The line break in the text
    // makes its INSERT in the dump span two lines.
    journal.AddEvent(under.id,
                     {started + 41, EventKind::Error, "Ошибка на странице\nвторая строка"});
    // Notices: one delivered on both channels, one given up on one and waiting on the other.
    journal.AddNotice({1,
                       Moment + 130,
                       "page_changed",
                       "Страница 'склад' не такая, как ожидалось",
                       "pilot",
                       "desk",
                       {{"telegram", DeliveryState::Delivered, Moment + 131, 0, ""},
                        {"webhook", DeliveryState::Delivered, Moment + 400, 1, ""}}});
    journal.AddNotice({2,
                       Moment + 3 * Hour + 601,
                       "login_refused",
                       "Неверный логин или пароль. Бот остановлен.",
                       "pilot",
                       "desk",
                       {{"telegram", DeliveryState::Waiting, Moment + 3 * Hour + 601, 0, ""},
                        {"webhook", DeliveryState::Waiting, Moment + 3 * Hour + 601, 0, ""}}});
    // Both channels of notice 2 were added as waiting; this changes the webhook alone.
    journal.SaveDelivery(
        2, {"webhook", DeliveryState::GivenUp, Moment + 4 * Hour, 9, "нет соединения с сервером"});
}

std::string DumpJournal(const std::filesystem::path& file) {
    Db db(file, SQLITE_OPEN_READONLY);
    std::string sql =
        "-- Made by journal_fixture (tests/journal/JournalFixture.cpp); not edited.\n";
    // Text values come back quoted and numbers bare; Unquoted makes both fit after the equals
    // sign.
    for (const char* pragma : {"journal_mode", "application_id", "user_version"})
        sql += std::string("PRAGMA ") + pragma + "=" +
               Unquoted(db.Query(std::string("PRAGMA ") + pragma).at(0).at(0)) + ";\n";
    const auto schema = Schema(db);
    // All tables and indexes are created before the first INSERT.
    for (const auto& entry : schema)
        sql += Unquoted(entry[2]) + ";\n";
    for (const auto& entry : schema) {
        if (Unquoted(entry[0]) != "table")
            continue;
        const std::string table = Unquoted(entry[1]);
        std::vector<std::string> names;
        // A fixed row order makes equal contents give equal text. It needs tables that have a
        // rowid: SQLite refuses this query on a WITHOUT ROWID table.
        const auto rows = db.Query("SELECT * FROM \"" + table + "\" ORDER BY rowid", &names);
        std::string columns;
        for (const auto& name : names)
            columns += (columns.empty() ? "" : ", ") + name;
        for (const auto& row : rows) {
            std::string values;
            for (const auto& value : row)
                values += (values.empty() ? "" : ", ") + value;
            sql += "INSERT INTO " + table + " (" + columns + ") VALUES (" + values + ");\n";
        }
    }
    return sql;
}

void JournalFromSql(const std::filesystem::path& file, const std::string& sql) {
    if (std::filesystem::exists(file))
        throw std::runtime_error(file.string() + " is there already");
    // RunSql would also open an existing file and add to it, hence the check before it.
    RunSql(file, sql);
}

void RunSql(const std::filesystem::path& file, const std::string& sql, bool leaveLog) {
    Db db(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Both settings come before the statements: the first stops log copying while they run, the
    // second stops it at the close. They matter only when the database is in WAL mode.
    if (leaveLog) {
        db.Exec("PRAGMA wal_autocheckpoint=0");
        db.LeaveLogOnClose();
    }
    db.Exec(sql);
}

std::int64_t PragmaOf(const std::filesystem::path& file, const char* pragma) {
    Db db(file, SQLITE_OPEN_READONLY);
    return std::stoll(db.Query(std::string("PRAGMA ") + pragma).at(0).at(0));
}

std::map<std::string, std::string> FolderContents(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const auto name = entry.path().lexically_relative(dir).string();
        if (entry.is_directory()) {
            // Folders are listed as well, so a new empty one shows as a difference.
            files[name] = "<dir>";
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream read;
        read << in.rdbuf();
        const std::string bytes = read.str();
        // Merely reading a WAL database can create an empty log and a shared-memory file, so these
        // do not count as changes. A log with bytes in it may hold committed rows and is kept.
        if ((bytes.empty() && name.ends_with("-wal")) || name.ends_with("-shm"))
            continue;
        // std::hash is only sure to agree within one run of the program, so compare these
        // snapshots there and do not store them.
        files[name] = std::to_string(bytes.size()) + " bytes, hash " +
                      std::to_string(std::hash<std::string>{}(bytes));
    }
    return files;
}

std::string FixtureName(int version) {
    return "journal-v" + std::to_string(version) + ".sql";
}

std::string ReadFixture(int version) {
    std::ifstream in(std::filesystem::path(TARMAQ_JOURNAL_FIXTURES) / FixtureName(version),
                     std::ios::binary);
    // A fixture that cannot be opened gives an empty string, not an exception.
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::map<std::string, TableRows> RowsOf(const std::filesystem::path& file) {
    Db db(file, SQLITE_OPEN_READONLY);
    std::map<std::string, TableRows> tables;
    for (const auto& entry : Schema(db)) {
        if (Unquoted(entry[0]) != "table")
            continue;
        const std::string table = Unquoted(entry[1]);
        std::vector<std::string> names;
        // The entry is made before the query, so a table without rows still appears, with an empty
        // list.
        auto& rows = tables[table];
        for (const auto& values :
             db.Query("SELECT * FROM \"" + table + "\" ORDER BY rowid", &names)) {
            auto& row = rows.emplace_back();
            // Values are keyed by column name, so two files compare equal even if their columns
            // are in a different order.
            for (std::size_t c = 0; c < names.size(); ++c)
                row[names[c]] = values[c];
        }
    }
    return tables;
}

} // namespace tarmaq::test
