#pragma once

#include "Checkpointer.h"
#include "CycleRow.h"
#include "Journal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarmaq::journal {

// The journal's writes, on a thread and a connection of their own: whoever keeps the
// journal hands over small records and goes on at once; what has come together by the
// time the thread is free is written as one transaction. What was written (and what could
// not be) is kept for the keeper's own thread to take and tell.
//
// A batch that cannot be written (the file is locked or busy, the disk is full, the file
// cannot be written) is kept and tried again, with what came since, every Retry::every
// (sooner while somebody waits for the writes), until it lands or the writer stops. What
// is kept is bounded: the rows of a cycle are kept as its newest one alone (each row is
// the whole cycle as it stands), so a cycle costs one record and its events; past
// Retry::heldAtMost records the oldest events go first, then, should the rows alone be
// too many, the oldest cycles. How much went is told when the journal is written again.
class JournalWriter {
public:
    // One write, or a mark in the line of writes.
    struct Record {
        enum class Kind {
            Cycle,    // the cycle's row as it stands, added when it is not there yet
            Event,    // an event, of the cycle `cycle` if any
            Prune,    // old rows go (once a day)
            Ended,    // no write: the cycle `row` has ended, told once all before it is written
                      // (or, when that failed, kept to be tried again)
            Notice,   // a notice made, with its deliveries
            Delivery, // what became of the notice `cycle` on a channel
        };
        static Record Of(Kind kind, std::int64_t now = 0) {
            Record record;
            record.kind = kind;
            record.now = now;
            return record;
        }
        Kind kind = Kind::Cycle;
        std::int64_t now = 0;
        CycleRow row;
        std::optional<std::int64_t> cycle;
        EventRow event;
        NoticeRow notice;
        DeliveryRow delivery;
    };
    // What the keeper's thread is to tell.
    struct Told {
        // Failed: a write failed after the writes before it had landed (told once until the
        // journal takes writes again). Recovered: what was kept since is written.
        enum class Kind { Saved, Ended, Failed, Recovered };
        Kind kind = Kind::Saved;
        CycleRow row;        // Saved, Ended
        std::string failure; // Failed: why, in the user's words
        // Recovered: the kept records that went past the bound and are not in the journal.
        std::size_t lostCycles = 0, lostEvents = 0;
    };
    // How a batch that could not be written is kept and tried again (see above).
    struct Retry {
        std::chrono::milliseconds every{2000};
        // About a day of cycles with their events, as a bot with the shortest pause
        // makes them: some MiB of memory.
        std::size_t heldAtMost = 20000;
    };
    // While somebody waits for the writes (the end), a kept batch is tried this often.
    static constexpr std::chrono::milliseconds RetryWhileDraining{100};

    // For `during` after each write the thread looks for the next record every `every` by
    // itself, and a Put need not wake it: the bot's steps come in runs, and waking a thread
    // that sleeps costs the caller a call into the system and, on virtual processors, often
    // a good deal more. A record put then is looked for within `every` (once this thread
    // has a processor), far less than the bot's settle wait between two steps. Each look
    // costs this thread a wake of its own, on a processor the bot's thread does not need;
    // the looks end soon after `during` has passed since the last write, so a bot at rest
    // costs nothing.
    struct Watch {
        std::chrono::milliseconds every{50};
        std::chrono::milliseconds during{3000};
    };

    // Opens the journal on the thread and waits for that; `lockAtMost` is how long a write
    // waits for a lock another program holds on the file before it is given up.
    JournalWriter(std::filesystem::path path, std::chrono::milliseconds lockAtMost,
                  int logFramesBeforeCheckpoint, int logFramesAtMost, Watch watch, Retry retry);
    // Stops (see Stop).
    ~JournalWriter();
    // What is not yet written is given up (a write waiting for a lock stops waiting), and
    // the thread ends: wait for the writes first (Drain) to keep them. What was told stays
    // to be taken.
    void Stop();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // Whether the journal opened; when not, why.
    bool Open() const { return open_; }
    const std::string& OpenFailure() const { return openFailure_; }
    // The newest cycle's id when the journal opened.
    std::int64_t NewestCycleId() const { return newestCycleId_; }
    // The newest notice's id when the journal opened, and the notices that waited for a
    // channel then, oldest first (the notifier gives up those past its ladder).
    std::int64_t NewestNoticeId() const { return newestNoticeId_; }
    const std::vector<NoticeRow>& WaitingNotices() const { return waitingNotices_; }
    bool LogCopied() const { return checkpointer_ && checkpointer_->Settled(); }

    void Put(Record record);
    // Waits until everything put so far is written, for `atMost` at most; returns whether
    // it was (a batch kept after a failure is not, until it lands). From then on the writes
    // go at the usual priority.
    bool Drain(std::chrono::milliseconds atMost);
    // Whether writes that failed are kept, waiting to be tried again.
    bool Holding() const;
    // What was written since the last take, in the order put.
    std::vector<Told> TakeTold();
    // Called on the writer's thread whenever something waits to be taken; it must only
    // ask the keeper's thread to take it. Set with nullptr to stop.
    void WhenTold(std::function<void()> wake);

private:
    void Run();
    void Write(const Record& record);
    // Adds records that could not be written to those kept (held_), the rows of a cycle as
    // its newest, then keeps within Retry::heldAtMost.
    void Keep(std::vector<Record>& records);
    void KeepWithinBound();

    std::filesystem::path path_;
    std::chrono::milliseconds lockAtMost_;
    int logFramesBeforeCheckpoint_, logFramesAtMost_;
    Watch watch_;
    Retry retry_;
    // The checkpointer goes after the journal's own connection: its close ends the log.
    std::unique_ptr<Checkpointer> checkpointer_;
    std::unique_ptr<Journal> journal_;
    bool open_ = false;
    std::string openFailure_;
    std::int64_t newestCycleId_ = 0;
    std::int64_t newestNoticeId_ = 0;
    std::vector<NoticeRow> waitingNotices_;

    mutable std::mutex mutex_;
    std::condition_variable wake_, settled_;
    bool opened_ = false; // the open is over, whatever its end
    bool stopping_ = false;
    bool hurry_ = false; // somebody waits for the writes: they go at the usual priority
    std::atomic<bool> givingUp_{false};
    bool writing_ = false; // a batch is being written
    // The thread looks for records by itself (see Watch): a Put need not wake it.
    bool watching_ = false;
    std::vector<Record> queue_;
    std::vector<Told> told_;
    int draining_ = 0; // how many wait in Drain
    // Records kept after a failed write, oldest first, to be written before the queue's;
    // the writer's thread alone touches them. `holding_` says whether there are any.
    std::vector<Record> held_;
    bool holding_ = false;
    bool failing_ = false; // the last write failed (the writer's thread alone)
    std::size_t lostCycles_ = 0, lostEvents_ = 0; // kept records that went past the bound
    // Guards the wake apart from mutex_, so that it is called without holding that.
    std::mutex wakeMutex_;
    std::function<void()> whenTold_;
    std::thread thread_;
};

} // namespace tarmaq::journal
