#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace tarmaq::journal {

// Copies the journal's write-ahead log into the database file on a thread and a connection
// of its own, so that the disk flushes this takes now and then never hold up the thread
// that writes the cycles (the UI thread). A checkpoint that cannot run (the file is busy)
// is left for the next request; the log stays whole meanwhile.
class Checkpointer {
public:
    explicit Checkpointer(std::filesystem::path file);
    // A last checkpoint, then the thread ends.
    ~Checkpointer();
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    // A checkpoint soon, on the thread; returns at once.
    void Request();
    // Whether the whole log is in the file: no checkpoint asked for or running, and the
    // last one copied every frame.
    bool Settled() const;

private:
    void Run();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool requested_ = false;
    bool stopping_ = false;
    bool running_ = false;
    bool lastCopiedAll_ = false;
    std::thread thread_;
};

} // namespace tarmaq::journal
