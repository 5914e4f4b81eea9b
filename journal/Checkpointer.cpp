#include "Checkpointer.h"

#include "FileSystem.h"
#include "Journal.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

namespace tarmaq::journal {

Checkpointer::Checkpointer(const std::filesystem::path& file) {
    // No CREATE: the journal's own connection makes the file.
    if (sqlite3_open_v2(platform::PathToUtf8(file).c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db_);
        throw JournalError("Журнал " + platform::PathToUtf8(file) +
                           " не открыт для переноса записей в файл");
    }
    sqlite3_busy_timeout(db_, 1000);
    // A connection knows the file is in write-ahead mode once it has read it.
    sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    thread_ = std::thread([this] { Run(); });
}

Checkpointer::~Checkpointer() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    sqlite3_close(db_);
}

void Checkpointer::Request() {
    {
        const std::lock_guard lock(mutex_);
        lastRequest_ = std::chrono::steady_clock::now();
        if (std::exchange(requested_, true))
            return; // the thread already waits for the writes to pause
        firstRequest_ = lastRequest_;
    }
    wake_.notify_one();
}

bool Checkpointer::Settled() const {
    const std::lock_guard lock(mutex_);
    return !requested_ && !running_ && lastCopiedAll_;
}

void Checkpointer::WaitWhileRunning(std::chrono::milliseconds atMost) const {
    std::unique_lock lock(mutex_);
    idle_.wait_for(lock, atMost, [this] { return !running_; });
}

void Checkpointer::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return requested_ || stopping_; });
        // The writes of one step come close together: the checkpoint waits for their end.
        for (;;) {
            const auto due = std::min(lastRequest_ + Quiet, firstRequest_ + AtMost);
            if (stopping_ || std::chrono::steady_clock::now() >= due)
                break;
            wake_.wait_until(lock, due);
        }
        const bool last = stopping_;
        requested_ = false;
        running_ = true;
        lock.unlock();
        // Passive: it copies what no reader still needs and never waits for the writer.
        // Once all of the log is in the file, the next write begins the log again.
        int logFrames = 0, copied = 0;
        const bool done = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                                    &logFrames, &copied) == SQLITE_OK &&
                          logFrames >= 0 && copied == logFrames;
        lock.lock();
        running_ = false;
        lastCopiedAll_ = done;
        idle_.notify_all();
        if (last)
            break;
    }
}

} // namespace tarmaq::journal
