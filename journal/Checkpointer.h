#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

struct sqlite3;

namespace tarmaq::journal {

// Copies the journal's write-ahead log into the database file on a thread and a connection
// of its own, so that the disk flushes this takes never hold up the thread that writes the
// cycles (the UI thread). A checkpoint that cannot run (the file is busy) is left for the
// next request; the log stays whole meanwhile.
class Checkpointer {
public:
    // How long the writes must pause before a checkpoint runs, so that it falls between
    // the bot's steps and not amid the writes of one; it runs after AtMost in any case.
    static constexpr std::chrono::milliseconds Quiet{5}, AtMost{500};

    // Throws JournalError when the file cannot be opened.
    explicit Checkpointer(const std::filesystem::path& file);
    // A last checkpoint, then the thread ends.
    ~Checkpointer();
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    // A checkpoint soon, on the thread; returns at once.
    void Request();
    // Whether no checkpoint is asked for or running, and the last one, if any, copied
    // every frame of the log.
    bool Settled() const;
    // Waits until no checkpoint runs here, for `atMost` at most: one that runs holds the
    // log's checkpoint lock, and another connection's checkpoint would find it busy.
    void WaitWhileRunning(std::chrono::milliseconds atMost) const;

private:
    void Run();

    sqlite3* db_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    mutable std::condition_variable idle_;
    bool requested_ = false;
    bool stopping_ = false;
    bool running_ = false;
    bool lastCopiedAll_ = true;
    std::chrono::steady_clock::time_point firstRequest_, lastRequest_;
    std::thread thread_;
};

} // namespace tarmaq::journal
