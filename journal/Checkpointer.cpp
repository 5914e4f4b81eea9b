#include "Checkpointer.h"

#include "FileSystem.h"

#include <sqlite3.h>

#include <utility>

namespace tarmaq::journal {

Checkpointer::Checkpointer(std::filesystem::path file)
    : file_(std::move(file)), thread_([this] { Run(); }) {}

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
        requested_ = true;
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
        const bool last = stopping_;
        requested_ = false;
        running_ = true;
        lock.unlock();
        // Passive: it copies what no reader still needs and never waits for the writer.
        int logFrames = 0, copied = 0;
        const bool done = db && sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                                          &logFrames, &copied) == SQLITE_OK;
        lock.lock();
        running_ = false;
        lastCopiedAll_ = done && logFrames >= 0 && copied == logFrames;
        if (last)
            break;
    }
    lock.unlock();
    sqlite3_close(db);
}

} // namespace tarmaq::journal
