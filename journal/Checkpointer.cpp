#include "Checkpointer.h"

#include "FileSystem.h"

#include <sqlite3.h>

#include <utility>

namespace tarmaq::journal {

Checkpointer::Checkpointer(std::filesystem::path file, std::chrono::milliseconds quiet)
    : file_(std::move(file)), quiet_(quiet), thread_([this] { Run(); }) {}

Checkpointer::~Checkpointer() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void Checkpointer::Request() {
    {
        const std::lock_guard lock(mutex_);
        lastRequest_ = std::chrono::steady_clock::now();
        if (std::exchange(requested_, true))
            return; // the thread already waits for the writes to pause
    }
    wake_.notify_one();
}

bool Checkpointer::Settled() const {
    const std::lock_guard lock(mutex_);
    return !requested_ && !running_ && lastCopiedAll_;
}

void Checkpointer::Run() {
    sqlite3* db = nullptr;
    // No CREATE: the journal's own connection makes the file.
    if (sqlite3_open_v2(platform::PathToUtf8(file_).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        db = nullptr;
    }
    if (db) {
        sqlite3_busy_timeout(db, 1000);
        // A connection knows the file is in write-ahead mode once it has read it.
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return requested_ || stopping_; });
        // The writes of one step come close together: the checkpoint waits for their end.
        while (!stopping_ && std::chrono::steady_clock::now() < lastRequest_ + quiet_)
            wake_.wait_until(lock, lastRequest_ + quiet_);
        const bool last = stopping_;
        requested_ = false;
        running_ = true;
        lock.unlock();
        // Passive: it copies what no reader still needs and never waits for the writer.
        int logFrames = 0, copied = 0;
        bool done = db &&
                    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames,
                                              &copied) == SQLITE_OK &&
                    logFrames >= 0 && copied == logFrames;
        // A write into a log that is all in the file begins the log again; this one changes
        // nothing but a counter of its own.
        if (done && logFrames > 0 && !last)
            done = sqlite3_exec(db,
                                "INSERT INTO kept (name, value) VALUES ('log restarts', 1) "
                                "ON CONFLICT (name) DO UPDATE SET value = value + 1",
                                nullptr, nullptr, nullptr) == SQLITE_OK;
        lock.lock();
        running_ = false;
        lastCopiedAll_ = done;
        if (last)
            break;
    }
    lock.unlock();
    sqlite3_close(db);
}

} // namespace tarmaq::journal
