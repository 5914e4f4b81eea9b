#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace tarmaq::journal {

// Copies the journal's write-ahead log into the database file on a thread and a connection
// of its own, so that the disk flushes this takes never hold up the thread that writes the
// cycles (the UI thread). Once the whole log is in the file, it also starts the log afresh
// with a write of its own: the first write into a fresh log flushes the log's header to the
// disk, and that flush is then on this thread too. A checkpoint that cannot run (the file is
// busy) is left for the next request; the log stays whole meanwhile.
class Checkpointer {
public:
    // `quiet`: how long the writes must pause before a checkpoint runs, so that it falls
    // between the bot's steps and not amid the writes of one.
    explicit Checkpointer(std::filesystem::path file,
                          std::chrono::milliseconds quiet = std::chrono::milliseconds(50));
    // A last checkpoint, then the thread ends.
    ~Checkpointer();
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    // A checkpoint soon, on the thread; returns at once.
    void Request();
    // Whether the log has been copied and started afresh: no checkpoint asked for or
    // running, and the last one copied every frame and began the log again.
    bool Settled() const;

private:
    void Run();

    std::filesystem::path file_;
    std::chrono::milliseconds quiet_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool requested_ = false;
    bool stopping_ = false;
    bool running_ = false;
    bool lastCopiedAll_ = false;
    std::chrono::steady_clock::time_point lastRequest_;
    std::thread thread_;
};

} // namespace tarmaq::journal
