#include "Journal.h"

#include "CycleFigures.h"
#include "FileSystem.h"
#include "PrivateFiles.h"
#include "SystemError.h"
#include "WriterLock.h"

#include <sqlite3.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace tarmaq::journal {

// How the journal's layout went forward (PRAGMA user_version): the step from N takes a
// journal of version N to N + 1 in place, every row kept. A journal is brought forward on
// its first write by this program; until then a reader finds each figure it lacks at the
// figure's default. The next change of the layout is one step at the end, and a fixture of
// the layout it leaves (tests/journal/fixtures).
struct StepForward {
    int from;
    // The figure whose column the step adds, typed as CycleFigures says, each row at the
    // column's default; a column already there is kept as it is.
    std::string_view addsFigure;
    // Statements of the step's own, run after; none when null.
    const char* sql = nullptr;
};

namespace {

// Marks the file as this program's journal ("TQJ1").
constexpr int ApplicationId = 0x54514A31;

// The notices made for the player and what became of each on each channel.
constexpr const char* NoticeTables = R"sql(
CREATE TABLE IF NOT EXISTS notices (
    id INTEGER PRIMARY KEY,
    at INTEGER NOT NULL,
    kind TEXT NOT NULL,
    text TEXT NOT NULL,
    account TEXT NOT NULL DEFAULT '',
    host TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS notices_by_time ON notices(at);
CREATE TABLE IF NOT EXISTS deliveries (
    notice INTEGER NOT NULL,
    channel TEXT NOT NULL,
    state TEXT NOT NULL,
    at INTEGER NOT NULL,
    failures INTEGER NOT NULL DEFAULT 0,
    failure TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (notice, channel)
);
)sql";

constexpr StepForward StepsForward[] = {
    {1, "aircraft_accepted"}, // the aircraft accepted beside the accept links followed
    {2, "", NoticeTables},    // the notices and their deliveries
};

constexpr bool StepsFollowOneAnother() {
    for (std::size_t i = 0; i < std::size(StepsForward); ++i)
        if (StepsForward[i].from != int(i) + 1)
            return false;
    return true;
}
static_assert(StepsFollowOneAnother(), "one step from each version, from 1 on, in order");

// The layout this program writes. A journal of a later one is not written: this program
// does not know what its steps changed.
constexpr int SchemaVersion = int(std::size(StepsForward)) + 1;

// A lock held by another connection is waited for this long, no more: the bot must not
// stand still for its journal.
constexpr int BusyWaitMs = 50;

// The cycles' own columns; the figures' follow them, one each (see CycleFigures).
constexpr const char* CycleTable = R"sql(
CREATE TABLE IF NOT EXISTS cycles (
    id INTEGER PRIMARY KEY,
    started INTEGER NOT NULL,
    ended INTEGER,
    updated INTEGER NOT NULL,
    way TEXT NOT NULL,
    outcome TEXT NOT NULL DEFAULT '')sql";

constexpr const char* OtherTables = R"sql(
CREATE INDEX IF NOT EXISTS cycles_by_start ON cycles(started);
CREATE TABLE IF NOT EXISTS events (
    id INTEGER PRIMARY KEY,
    cycle INTEGER,
    at INTEGER NOT NULL,
    kind TEXT NOT NULL,
    text TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS events_by_time ON events(at);
CREATE TABLE IF NOT EXISTS kept (
    name TEXT PRIMARY KEY,
    value INTEGER NOT NULL
);
)sql";

// A figure's column as the table declares it.
std::string ColumnType(const Figure& figure) {
    return figure.kind == FigureKind::MaybeCount ? "INTEGER" : "INTEGER NOT NULL DEFAULT 0";
}

std::string Schema() {
    std::string sql = CycleTable;
    for (const Figure& figure : CycleFigures())
        sql += ",\n    " + std::string(figure.column) + ' ' + ColumnType(figure);
    return sql + "\n);" + OtherTables + NoticeTables;
}

// The columns ReadCycle reads, in its order, before the figures.
constexpr const char* CycleColumns = "id, started, ended, way, outcome";
constexpr int FiguresFrom = 5;

} // namespace

// One use of a prepared statement; it is reset for the next use when it goes.
class Journal::Statement {
public:
    Statement(const Journal& journal, const std::string& sql, const char* doing)
        : journal_(journal), doing_(doing), stmt_(journal.Prepared(sql, doing)) {}
    ~Statement() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, std::int64_t value) {
        Check(sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }
    Statement& Bind(int index, const std::optional<std::int64_t>& value) {
        Check(value ? sqlite3_bind_int64(stmt_, index, *value) : sqlite3_bind_null(stmt_, index));
        return *this;
    }
    Statement& Bind(int index, const std::optional<int>& value) {
        return Bind(index, value ? std::optional<std::int64_t>(*value) : std::nullopt);
    }
    Statement& Bind(int index, std::string_view text) {
        Check(sqlite3_bind_text(stmt_, index, text.data(), int(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // True while a row is there to read.
    bool Step() {
        const int code = sqlite3_step(stmt_);
        if (code == SQLITE_ROW)
            return true;
        if (code != SQLITE_DONE)
            journal_.Fail(doing_);
        return false;
    }
    void Run() {
        while (Step()) {
        }
    }
    std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::optional<std::int64_t> MaybeInt(int column) const {
        if (sqlite3_column_type(stmt_, column) == SQLITE_NULL)
            return std::nullopt;
        return Int(column);
    }
    std::string Text(int column) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return text ? std::string(text, std::size_t(sqlite3_column_bytes(stmt_, column)))
                    : std::string();
    }

private:
    void Check(int code) {
        if (code != SQLITE_OK)
            journal_.Fail(doing_);
    }

    const Journal& journal_;
    const char* doing_;
    sqlite3_stmt* stmt_ = nullptr;
};

Journal::Journal(std::filesystem::path path, Mode mode) : path_(std::move(path)) {
    std::error_code ec;
    const auto status = std::filesystem::status(path_, ec);
    if (std::filesystem::is_directory(status))
        throw JournalError("Журнал " + platform::PathToUtf8(path_) +
                           " не открыт: это папка, а не файл");
    if (mode == Mode::Read && !std::filesystem::exists(status))
        throw JournalError("Журнала " + platform::PathToUtf8(path_) +
                           " нет: бот с этим файлом настроек еще не записал ни одного цикла");
    if (mode == Mode::Write) {
        TakeTheWritersLock();
        // A new journal is the user's alone from the start; SQLite makes its -wal and -shm
        // with the journal's own rights.
        if (!std::filesystem::exists(status))
            platform::MakePrivateFile(path_);
    }
    const auto turnedAway = [&] {
        // The lock file stays: removed while a third program opens it, two would write.
        writerLock_.reset();
    };
    const int flags =
        mode == Mode::Write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    const int code = sqlite3_open_v2(platform::PathToUtf8(path_).c_str(), &db_, flags, nullptr);
    if (code != SQLITE_OK) {
        const std::string why = Describe(code);
        sqlite3_close(db_);
        db_ = nullptr;
        turnedAway();
        throw JournalError("Журнал " + platform::PathToUtf8(path_) + " не открыт: " + why);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, BusyWaitMs);
    try {
        CreateOrCheck(mode);
    } catch (...) {
        // A file turned away is left as it was: its write-ahead log, if it has one, is
        // not copied into it on the close.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        Close();
        turnedAway();
        throw;
    }
    if (mode == Mode::Write) {
        // A journal of an earlier build was made with the umask's rights.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            auto file = path_;
            file += suffix;
            platform::KeepPrivate(file);
        }
    }
}

std::filesystem::path Journal::LockOf(const std::filesystem::path& journal) {
    auto lock = journal;
    lock += ".lock";
    return lock;
}

bool Journal::TakeTheWritersLock() {
    const auto lock = LockOf(path_);
    std::error_code ec;
    const bool existed = std::filesystem::exists(std::filesystem::symlink_status(lock, ec));
    writerLock_ = std::make_unique<platform::WriterLock>(lock);
    if (writerLock_->Held())
        return !existed;
    const std::string why = writerLock_->HeldByAnother()
                                ? "его уже ведет другая запущенная копия программы"
                                : "файл блокировки " + platform::PathToUtf8(lock) +
                                      " нельзя открыть или создать: " + writerLock_->Failure();
    writerLock_.reset();
    throw JournalError("Журнал " + platform::PathToUtf8(path_) + " не открыт: " + why);
}

int Journal::LayoutVersion() {
    return SchemaVersion;
}

Journal::~Journal() {
    Close();
}

void Journal::Close() {
    for (const auto& [sql, stmt] : prepared_)
        sqlite3_finalize(stmt);
    prepared_.clear();
    sqlite3_close(db_);
    db_ = nullptr;
}

sqlite3_stmt* Journal::Prepared(const std::string& sql, const char* doing) const {
    if (const auto found = prepared_.find(sql); found != prepared_.end())
        return found->second;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        Fail(doing);
    }
    prepared_.emplace(sql, stmt);
    return stmt;
}

std::int64_t Journal::TableCount() const {
    Statement count(*this, "SELECT count(*) FROM sqlite_master", "не открыт");
    return count.Step() ? count.Int(0) : 0;
}

std::int64_t Journal::ReadVersion() const {
    Statement version(*this, "PRAGMA user_version", "не открыт");
    return version.Step() ? version.Int(0) : 0;
}

void Journal::RefuseALaterVersion(std::int64_t version) const {
    if (version > SchemaVersion)
        throw JournalError("Журнал " + platform::PathToUtf8(path_) +
                           " не открыт: его вела более новая версия программы, он оставлен как "
                           "есть");
}

void Journal::CreateOrCheck(Mode mode) {
    // The first read of the file: a file that is no database fails here.
    std::int64_t applicationId = 0;
    {
        Statement id(*this, "PRAGMA application_id", "не открыт");
        if (id.Step())
            applicationId = id.Int(0);
    }
    const std::int64_t tables = TableCount();
    if (applicationId != ApplicationId && tables > 0)
        throw JournalError("Журнал " + platform::PathToUtf8(path_) +
                           " не открыт: это база данных другой программы, она оставлена как есть");
    // A file with no tables yet is a new journal, whatever it is marked.
    const std::int64_t version = tables > 0 ? ReadVersion() : 0;
    if (mode == Mode::Read) {
        if (tables == 0)
            throw JournalError("Журнал " + platform::PathToUtf8(path_) +
                               " пуст: в нем нет ни одного цикла");
        ReadFigureColumns();
        if (version > SchemaVersion)
            CheckReadable();
        return;
    }
    // Before anything is written, the journal mode included.
    RefuseALaterVersion(version);
    // Write-ahead: a kill leaves the last commit whole; a commit does not wait for the disk.
    std::string journalMode;
    {
        Statement wal(*this, "PRAGMA journal_mode=WAL", "не открыт");
        if (wal.Step())
            journalMode = wal.Text(0);
    }
    if (journalMode != "wal")
        throw JournalError("Журнал " + platform::PathToUtf8(path_) +
                           " не открыт: файл нельзя вести в режиме упреждающей записи");
    Execute("PRAGMA synchronous=NORMAL");
    InOneTransaction([this] {
        // Read again under the write lock: another copy may have gone first.
        const std::int64_t tables = TableCount();
        const std::int64_t version = tables > 0 ? ReadVersion() : 0;
        RefuseALaterVersion(version);
        // A new journal is made in today's layout; an older one gains any table or index
        // it lacks and then goes forward step by step. One marked 0 is of the first
        // layout, from before journals were marked.
        Execute(Schema().c_str());
        if (tables > 0)
            for (const StepForward& step : StepsForward)
                if (step.from >= std::max<std::int64_t>(version, 1))
                    TakeStep(step);
        ReadFigureColumns();
        Execute(("PRAGMA application_id=" + std::to_string(ApplicationId)).c_str());
        Execute(("PRAGMA user_version=" + std::to_string(SchemaVersion)).c_str());
        // Cycles left under way by a run that was killed end at their last write.
        Execute("UPDATE cycles SET ended = updated, outcome = 'stopped' WHERE ended IS NULL");
    });
}

void Journal::TakeStep(const StepForward& step) {
    if (!step.addsFigure.empty()) {
        const Figure* figure = FigureOf(step.addsFigure);
        if (!figure)
            throw std::logic_error("a step forward adds an unknown figure");
        ReadFigureColumns();
        if (!HasColumn(*figure)) {
            const std::string add = "ALTER TABLE cycles ADD COLUMN " + std::string(figure->column) +
                                    ' ' + ColumnType(*figure);
            Execute(add.c_str());
        }
    }
    if (step.sql)
        Execute(step.sql);
}

void Journal::CheckReadable() const {
    // What the reading below names besides the figures; a figure it lacks reads as its
    // default.
    static const std::pair<const char*, std::vector<std::string>> needed[] = {
        {"cycles", {"id", "started", "ended", "way", "outcome"}},
        {"events", {"id", "at", "kind", "text"}},
    };
    for (const auto& [table, columns] : needed) {
        std::vector<std::string> present;
        {
            Statement info(*this, std::string("PRAGMA table_info(") + table + ")", "не прочитан");
            while (info.Step())
                present.push_back(info.Text(1));
        }
        for (const std::string& column : columns)
            if (std::find(present.begin(), present.end(), column) == present.end())
                throw JournalError("Журнал " + platform::PathToUtf8(path_) +
                                   " не прочитан: его вела более новая версия программы, и в нем "
                                   "нет столбца " +
                                   table + "." + column);
    }
}

void Journal::ReadFigureColumns() {
    present_.clear();
    {
        Statement info(*this, "PRAGMA table_info(cycles)", "не открыт");
        while (info.Step())
            present_.push_back(info.Text(1));
    }
    // Statements made before the table changed are made anew.
    for (const auto& [sql, stmt] : prepared_)
        sqlite3_finalize(stmt);
    prepared_.clear();
}

bool Journal::HasColumn(const Figure& figure) const {
    return std::find(present_.begin(), present_.end(), figure.column) != present_.end();
}

std::string Journal::FigureColumns() const {
    // A column an older journal lacks reads as the figure's default.
    std::string columns;
    for (const Figure& figure : CycleFigures())
        columns += ", " + (HasColumn(figure)                       ? std::string(figure.column)
                           : figure.kind == FigureKind::MaybeCount ? std::string("NULL")
                                                                   : std::string("0"));
    return columns;
}

std::string Journal::Describe(int code) const {
    switch (code & 0xFF) {
    case SQLITE_NOTADB:
        return "файл не является журналом (не база данных), он оставлен как есть";
    case SQLITE_CORRUPT:
        return "файл журнала поврежден, он оставлен как есть";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "журнал занят другой программой";
    case SQLITE_FULL:
        return "на диске нет места";
    case SQLITE_CANTOPEN:
        // SQLite keeps the system's reason of the open that failed.
        if (const int error = db_ ? sqlite3_system_errno(db_) : 0; error != 0)
            return "файл нельзя открыть или создать: " + platform::SystemErrorText(error);
        return "файл нельзя открыть или создать (нет доступа к папке?)";
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return "нет прав на запись";
    case SQLITE_IOERR:
        return "ошибка чтения или записи диска";
    default:
        break;
    }
    return db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
}

void Journal::Fail(const char* doing) const {
    throw JournalError("Журнал " + platform::PathToUtf8(path_) + " " + doing + ": " +
                       Describe(sqlite3_extended_errcode(db_)));
}

void Journal::Execute(const char* sql) const {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail("не записан");
}

void Journal::AddCycle(CycleRow& row, std::int64_t now) {
    Statement insert(*this, "INSERT INTO cycles (started, updated, way) VALUES (?, ?, ?)",
                     "не записан");
    insert.Bind(1, row.started).Bind(2, now).Bind(3, row.way).Run();
    row.id = sqlite3_last_insert_rowid(db_);
    UpdateCycle(row, now);
}

void Journal::UpdateCycle(const CycleRow& row, std::int64_t now) {
    static const std::string sql = [] {
        std::string sql = "UPDATE cycles SET ended = ?, updated = ?, outcome = ?";
        for (const Figure& figure : CycleFigures())
            sql += ", " + std::string(figure.column) + " = ?";
        return sql + " WHERE id = ?";
    }();
    Statement update(*this, sql, "не записан");
    update.Bind(1, row.ended).Bind(2, now).Bind(3, OutcomeName(row.outcome));
    int index = 4;
    for (const Figure& figure : CycleFigures())
        update.Bind(index++, figure.get(row));
    update.Bind(index, row.id).Run();
}

void Journal::SaveCycle(const CycleRow& row, std::int64_t now) {
    Statement insert(*this,
                     "INSERT OR IGNORE INTO cycles (id, started, updated, way) VALUES (?, ?, ?, ?)",
                     "не записан");
    insert.Bind(1, row.id).Bind(2, row.started).Bind(3, now).Bind(4, row.way).Run();
    UpdateCycle(row, now);
}

void Journal::AddEvent(std::optional<std::int64_t> cycle, const EventRow& event) {
    Statement insert(*this, "INSERT INTO events (cycle, at, kind, text) VALUES (?, ?, ?, ?)",
                     "не записан");
    insert.Bind(1, cycle)
        .Bind(2, event.at)
        .Bind(3, EventKindName(event.kind))
        .Bind(4, event.text)
        .Run();
}

void Journal::AddNotice(const NoticeRow& notice) {
    InOneTransaction([&] {
        Statement insert(*this,
                         "INSERT OR IGNORE INTO notices (id, at, kind, text, account, host) "
                         "VALUES (?, ?, ?, ?, ?, ?)",
                         "не записан");
        insert.Bind(1, notice.id)
            .Bind(2, notice.at)
            .Bind(3, notice.kind)
            .Bind(4, notice.text)
            .Bind(5, notice.account)
            .Bind(6, notice.host)
            .Run();
        if (sqlite3_changes(db_) == 0)
            return;
        for (const DeliveryRow& delivery : notice.deliveries)
            SaveDelivery(notice.id, delivery);
    });
}

void Journal::SaveDelivery(std::int64_t notice, const DeliveryRow& delivery) {
    Statement(*this,
              "INSERT OR REPLACE INTO deliveries (notice, channel, state, at, failures, failure) "
              "VALUES (?, ?, ?, ?, ?, ?)",
              "не записан")
        .Bind(1, notice)
        .Bind(2, delivery.channel)
        .Bind(3, DeliveryStateName(delivery.state))
        .Bind(4, delivery.at)
        .Bind(5, std::int64_t(delivery.failures))
        .Bind(6, delivery.failure)
        .Run();
}

void Journal::LeaveCheckpointsToAnother(std::function<void(int logFrames)> logGrown,
                                        int framesAtMost) {
    logGrown_ = std::move(logGrown);
    logFramesAtMost_ = framesAtMost;
    // In place of SQLite's own checkpoints, which the same hook carries.
    sqlite3_wal_hook(
        db_,
        [](void* self, sqlite3* db, const char*, int frames) {
            const auto* journal = static_cast<Journal*>(self);
            journal->logGrown_(frames);
            if (frames >= journal->logFramesAtMost_)
                sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            return SQLITE_OK;
        },
        this);
}

void Journal::WaitForLocks(std::chrono::milliseconds atMost, std::function<bool()> giveUp) {
    lockAtMost_ = atMost;
    giveUp_ = std::move(giveUp);
    waitsForLocks_ = true;
    sqlite3_busy_handler(
        db_,
        [](void* self, int tries) {
            auto* journal = static_cast<Journal*>(self);
            const auto now = std::chrono::steady_clock::now();
            if (tries == 0)
                journal->busySince_ = now;
            if ((journal->giveUp_ && journal->giveUp_()) ||
                now - journal->busySince_ >= journal->lockAtMost_)
                return 0;
            sqlite3_sleep(2);
            return 1;
        },
        this);
}

void Journal::InOneTransaction(const std::function<void()>& writes) {
    if (inTransaction_) {
        writes(); // the enclosing transaction's all-or-none holds
        return;
    }
    EndATransactionLeftOpen();
    Execute("BEGIN IMMEDIATE");
    inTransaction_ = true;
    try {
        writes();
        Execute("COMMIT");
        inTransaction_ = false;
    } catch (...) {
        inTransaction_ = false;
        // Should this fail too, the next transaction ends what it leaves open.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void Journal::EndATransactionLeftOpen() {
    if (db_ && sqlite3_get_autocommit(db_) != 0)
        return;
    // A write that failed left its transaction open (its ROLLBACK failed as well, or SQLite
    // kept it open after the failure): what comes now must not become part of it, never to
    // be committed. It is rolled back, or, failing that, the connection is made anew.
    if (db_ && sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_get_autocommit(db_) != 0)
        return;
    Reconnect();
}

void Journal::Reconnect() {
    if (db_)
        Close(); // what the old connection had not committed goes with it
    const int code =
        sqlite3_open_v2(platform::PathToUtf8(path_).c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    if (code != SQLITE_OK) {
        const std::string why = Describe(code);
        sqlite3_close(db_);
        db_ = nullptr;
        throw JournalError("Журнал " + platform::PathToUtf8(path_) + " не записан: " + why);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, BusyWaitMs);
    // The new connection works as the old one did.
    Execute("PRAGMA synchronous=NORMAL");
    if (logGrown_)
        LeaveCheckpointsToAnother(std::move(logGrown_), logFramesAtMost_);
    if (waitsForLocks_)
        WaitForLocks(lockAtMost_, std::move(giveUp_));
}

void Journal::Prune(std::int64_t now) {
    {
        Statement last(*this, "SELECT value FROM kept WHERE name = 'pruned'", "не записан");
        if (last.Step() && now - last.Int(0) < 86400 && last.Int(0) <= now)
            return;
    }
    InOneTransaction([&] {
        const std::int64_t before = now - KeptSeconds;
        Statement(*this, "DELETE FROM cycles WHERE started < ?", "не записан")
            .Bind(1, before)
            .Run();
        Statement(*this, "DELETE FROM events WHERE at < ?", "не записан").Bind(1, before).Run();
        Statement(*this,
                  "DELETE FROM deliveries WHERE notice IN (SELECT id FROM notices WHERE at < ?)",
                  "не записан")
            .Bind(1, before)
            .Run();
        Statement(*this, "DELETE FROM notices WHERE at < ?", "не записан").Bind(1, before).Run();
        Statement(*this, "INSERT OR REPLACE INTO kept (name, value) VALUES ('pruned', ?)",
                  "не записан")
            .Bind(1, now)
            .Run();
    });
}

Totals Journal::TotalsBetween(std::int64_t from, std::int64_t to) const {
    std::string sql = "SELECT count(*)";
    for (const Figure& figure : CycleFigures())
        if (figure.total)
            sql += HasColumn(figure) ? ", total(" + std::string(figure.column) + ")" : ", 0";
    sql += " FROM cycles WHERE started >= ? AND started < ?";
    Statement sums(*this, sql, "не прочитан");
    sums.Bind(1, from).Bind(2, to);
    Totals totals;
    if (sums.Step()) {
        totals.cycles = sums.Int(0);
        int column = 1;
        for (const Figure& figure : CycleFigures())
            if (figure.total)
                totals.*figure.total = sums.Int(column++);
    }
    return totals;
}

std::int64_t Journal::CycleCount(std::int64_t upToId) const {
    Statement count(*this, "SELECT count(*) FROM cycles WHERE id <= ?", "не прочитан");
    count.Bind(1, upToId);
    return count.Step() ? count.Int(0) : 0;
}

std::int64_t Journal::NewestCycleId() const {
    Statement newest(*this, "SELECT max(id) FROM cycles", "не прочитан");
    return newest.Step() ? newest.MaybeInt(0).value_or(0) : 0;
}

namespace {

template <typename Statement> CycleRow ReadCycle(const Statement& s) {
    CycleRow row;
    row.id = s.Int(0);
    row.started = s.Int(1);
    row.ended = s.MaybeInt(2);
    row.way = s.Text(3);
    row.outcome = OutcomeFromName(s.Text(4));
    int column = FiguresFrom;
    for (const Figure& figure : CycleFigures())
        figure.set(row, s.MaybeInt(column++));
    return row;
}

} // namespace

std::vector<CycleRow> Journal::Cycles(std::int64_t offset, int limit, std::int64_t upToId) const {
    const std::string sql = std::string("SELECT ") + CycleColumns + FigureColumns() +
                            " FROM cycles WHERE id <= ? ORDER BY id DESC LIMIT ? OFFSET ?";
    Statement select(*this, sql.c_str(), "не прочитан");
    select.Bind(1, upToId).Bind(2, std::int64_t(limit)).Bind(3, offset);
    std::vector<CycleRow> rows;
    while (select.Step())
        rows.push_back(ReadCycle(select));
    return rows;
}

void Journal::ForEachCycle(const std::function<void(const CycleRow&)>& each) const {
    const std::string sql =
        std::string("SELECT ") + CycleColumns + FigureColumns() + " FROM cycles ORDER BY id";
    Statement select(*this, sql.c_str(), "не прочитан");
    while (select.Step())
        each(ReadCycle(select));
}

std::vector<EventRow> Journal::Events(int limit) const {
    Statement select(*this, "SELECT at, kind, text FROM events ORDER BY id DESC LIMIT ?",
                     "не прочитан");
    select.Bind(1, std::int64_t(limit));
    std::vector<EventRow> events;
    while (select.Step())
        events.push_back({select.Int(0), EventKindFromName(select.Text(1)), select.Text(2)});
    return events;
}

bool Journal::HasNotices() const {
    // A journal not yet brought forward (opened to be read) has no notices.
    Statement tables(*this,
                     "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                     "('notices', 'deliveries')",
                     "не прочитан");
    return tables.Step() && tables.Int(0) == 2;
}

std::vector<NoticeRow> Journal::ReadNotices(const std::string& where, std::int64_t value,
                                            int limit) const {
    std::vector<NoticeRow> notices;
    if (!HasNotices())
        return notices;
    {
        Statement select(
            *this, "SELECT id, at, kind, text, account, host FROM notices " + where + " LIMIT ?",
            "не прочитан");
        select.Bind(1, value).Bind(2, std::int64_t(limit));
        while (select.Step())
            notices.push_back({select.Int(0),
                               select.Int(1),
                               select.Text(2),
                               select.Text(3),
                               select.Text(4),
                               select.Text(5),
                               {}});
    }
    for (NoticeRow& notice : notices) {
        Statement select(*this,
                         "SELECT channel, state, at, failures, failure FROM deliveries "
                         "WHERE notice = ? ORDER BY rowid",
                         "не прочитан");
        select.Bind(1, notice.id);
        while (select.Step())
            notice.deliveries.push_back({select.Text(0), DeliveryStateFromName(select.Text(1)),
                                         select.Int(2), int(select.Int(3)), select.Text(4)});
    }
    return notices;
}

std::vector<NoticeRow> Journal::Notices(int limit) const {
    return ReadNotices("WHERE id <= ? ORDER BY id DESC", AllCycles, limit);
}

std::vector<NoticeRow> Journal::WaitingNotices(std::int64_t since) const {
    return ReadNotices("WHERE at >= ? AND id IN (SELECT notice FROM deliveries WHERE state = "
                       "'waiting') ORDER BY id",
                       since, std::numeric_limits<int>::max());
}

std::int64_t Journal::NewestNoticeId() const {
    if (!HasNotices())
        return 0;
    Statement newest(*this, "SELECT max(id) FROM notices", "не прочитан");
    return newest.Step() ? newest.MaybeInt(0).value_or(0) : 0;
}

const char* DeliveryStateName(DeliveryState state) {
    switch (state) {
    case DeliveryState::Delivered:
        return "delivered";
    case DeliveryState::GivenUp:
        return "given_up";
    case DeliveryState::Waiting:
        break;
    }
    return "waiting";
}

DeliveryState DeliveryStateFromName(std::string_view name) {
    if (name == "delivered")
        return DeliveryState::Delivered;
    if (name == "given_up")
        return DeliveryState::GivenUp;
    return DeliveryState::Waiting;
}

} // namespace tarmaq::journal
