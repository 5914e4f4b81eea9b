#pragma once

#include "CycleRow.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tarmaq::platform {
class WriterLock;
}

namespace tarmaq::journal {

struct Figure;
struct StepForward;

// The journal could not be opened, read or written; the message names the file and says
// why in the user's words.
class JournalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sums over the cycles begun in a stretch of time.
struct Totals {
    std::int64_t cycles = 0;
    std::int64_t profitCollections = 0;
    std::int64_t accepts = 0;
    std::int64_t chainsSent = 0;
    std::int64_t awards = 0;
    std::int64_t keys = 0;
    std::int64_t failedLoads = 0;
    std::int64_t relogins = 0;
    std::int64_t rewards = 0;
    std::int64_t aircraftAccepted = 0;

    bool operator==(const Totals&) const = default;
};

struct EventRow {
    std::int64_t at = 0;
    EventKind kind = EventKind::Error;
    std::string text;
};

// What became of a notice on one channel.
enum class DeliveryState { Waiting, Delivered, GivenUp };
const char* DeliveryStateName(DeliveryState state); // "waiting", "delivered", "given_up"
DeliveryState DeliveryStateFromName(std::string_view name);

struct DeliveryRow {
    std::string channel; // "telegram", "ntfy", "webhook"
    DeliveryState state = DeliveryState::Waiting;
    // When the last try ended (delivered or given up then); the notice's own time before
    // the first.
    std::int64_t at = 0;
    int failures = 0;    // tries that failed
    std::string failure; // the last failure's words, in the user's language

    bool operator==(const DeliveryRow&) const = default;
};

// A notice the bot made for the player, with its delivery on each channel it went to.
struct NoticeRow {
    std::int64_t id = 0;
    std::int64_t at = 0;
    std::string kind; // "login_refused", "page_changed", ...
    std::string text;
    std::string account;
    std::string host;
    std::vector<DeliveryRow> deliveries; // in the order of the channels

    bool operator==(const NoticeRow&) const = default;
};

// The journal of cycles: an SQLite file (journal.db beside settings.ini) of one row per
// cycle and the events a player may want to look up. Every write is a transaction of its
// own in write-ahead mode, so a kill at any moment loses at most the write under way and
// leaves a file that opens. A file that is not this program's journal is never written.
// One program writes a journal at a time: its writer holds a lock on "<journal>.lock"
// beside it (platform::WriterLock) for as long as the journal is open, and a second is
// turned away; readers read on. The journal and its "-wal" and "-shm" are the user's alone.
class Journal {
public:
    enum class Mode { Write, Read };
    // Rows older than this go, looked at once a day.
    static constexpr std::int64_t KeptSeconds = 400 * 86400;

    // Write creates the file when it is missing, and ends the cycles an earlier run left
    // under way (it was killed) as stopped at their last write; it throws when another
    // program writes the journal. Read never changes the file. Throws JournalError.
    Journal(std::filesystem::path path, Mode mode);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The lock file of the journal's writer.
    static std::filesystem::path LockOf(const std::filesystem::path& journal);
    // The layout this program writes, as the file's user_version marks it.
    static int LayoutVersion();

    // ---- writing (throws JournalError)
    // A new cycle; its id is set in the row.
    void AddCycle(CycleRow& row, std::int64_t now);
    void UpdateCycle(const CycleRow& row, std::int64_t now);
    // The cycle's row under its own id (given by the writer), added when it is not there:
    // a cycle whose first write was lost is added by a later one.
    void SaveCycle(const CycleRow& row, std::int64_t now);
    void AddEvent(std::optional<std::int64_t> cycle, const EventRow& event);
    // A notice under its own id (given by the writer) with its deliveries; one already
    // there is kept as it is.
    void AddNotice(const NoticeRow& notice);
    // What became of a notice on a channel, in place of what was said before.
    void SaveDelivery(std::int64_t notice, const DeliveryRow& delivery);
    // Removes rows older than KeptSeconds, unless that was done less than a day ago.
    void Prune(std::int64_t now);
    // The writes as one transaction: all of them or none (a year of cycles made at once).
    // Inside another of this journal's, they are part of that one. One that a failed write
    // left open on the connection is ended first (see EndATransactionLeftOpen).
    void InOneTransaction(const std::function<void()>& writes);
    // Checkpoints are left to another connection (a Checkpointer): this one's commits
    // never wait for the disk's flushes. `logGrown` hears after each commit how many
    // frames the write-ahead log holds. Should the log still reach `framesAtMost` (the
    // writes never pause long enough for the other to copy all of it), this connection
    // copies it after the commit, as SQLite does by itself.
    void LeaveCheckpointsToAnother(std::function<void(int logFrames)> logGrown, int framesAtMost);

    // A lock another connection holds is waited for up to `atMost` (instead of the short
    // wait a reader makes), unless `giveUp` says to stop waiting at once. For a connection
    // whose writes stand in nobody's way.
    void WaitForLocks(std::chrono::milliseconds atMost, std::function<bool()> giveUp);

    // ---- reading (throws JournalError)
    Totals TotalsBetween(std::int64_t from, std::int64_t to) const;
    // Cycles are counted and listed up to an id (all by default), so that a list read a
    // part at a time stays the same list while new cycles come.
    static constexpr std::int64_t AllCycles = std::numeric_limits<std::int64_t>::max();
    std::int64_t CycleCount(std::int64_t upToId = AllCycles) const;
    // The newest cycle's id; 0 when there is none.
    std::int64_t NewestCycleId() const;
    // Newest first, from the offset'th on.
    std::vector<CycleRow> Cycles(std::int64_t offset, int limit,
                                 std::int64_t upToId = AllCycles) const;
    // Oldest first.
    void ForEachCycle(const std::function<void(const CycleRow&)>& each) const;
    // Newest first.
    std::vector<EventRow> Events(int limit) const;
    // Notices, newest first, with their deliveries (none in a journal older than them).
    std::vector<NoticeRow> Notices(int limit) const;
    // Notices made at `since` or later that wait for a channel still, oldest first; each
    // with all its deliveries.
    std::vector<NoticeRow> WaitingNotices(std::int64_t since) const;
    // The newest notice's id; 0 when there is none.
    std::int64_t NewestNoticeId() const;

private:
    class Statement;
    // A statement prepared once and kept for the journal's life: the bot writes the same
    // few many times a cycle.
    sqlite3_stmt* Prepared(const std::string& sql, const char* doing) const;
    void Execute(const char* sql) const;
    void Close();
    // Before a transaction of this journal's own: one that a failed write left open on the
    // connection is rolled back, or the connection is made anew. Throws JournalError.
    void EndATransactionLeftOpen();
    void Reconnect();
    // Takes the writer's lock; throws JournalError when another holds it or it cannot be
    // made. Returns whether its file was made now.
    bool TakeTheWritersLock();
    [[noreturn]] void Fail(const char* doing) const;
    std::string Describe(int code) const;
    void CreateOrCheck(Mode mode);
    std::int64_t TableCount() const;
    std::int64_t ReadVersion() const;
    // A journal kept by a later version of the program is not written.
    void RefuseALaterVersion(std::int64_t version) const;
    void TakeStep(const StepForward& step);
    // A journal of a later version is read when it has the columns the reading names.
    void CheckReadable() const;
    // Which figures' columns the file has (an older journal lacks the newer ones).
    void ReadFigureColumns();
    bool HasColumn(const Figure& figure) const;
    std::string FigureColumns() const;
    bool HasNotices() const;
    std::vector<NoticeRow> ReadNotices(const std::string& where, std::int64_t value,
                                       int limit) const;

    std::function<void(int)> logGrown_;
    std::chrono::milliseconds lockAtMost_{0};
    std::function<bool()> giveUp_;
    bool waitsForLocks_ = false; // WaitForLocks was called
    std::chrono::steady_clock::time_point busySince_;
    int logFramesAtMost_ = 0;
    bool inTransaction_ = false; // one that InOneTransaction began and has not ended
    std::filesystem::path path_;
    // Goes after the connection is closed (members go after the destructor's body).
    std::unique_ptr<platform::WriterLock> writerLock_;
    sqlite3* db_ = nullptr;
    mutable std::map<std::string, sqlite3_stmt*> prepared_;
    std::vector<std::string> present_; // the cycles table's columns
};

} // namespace tarmaq::journal
