#pragma once

#include <filesystem>
#include <string>

namespace tarmaq::platform {

// An exclusive lock on a file of its own (made 0600 when missing), held for the object's
// life: of the programs that want to write one thing, the one that holds it writes. It is
// tried once and never waited for. It goes with the holder, however that ends (the system
// lets go of it); the file stays, empty, for the next holder.
class WriterLock {
public:
    explicit WriterLock(const std::filesystem::path& file);
    ~WriterLock();
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    bool Held() const { return held_; }
    // Not held because another holds it (rather than because the file could not be made).
    bool HeldByAnother() const { return heldByAnother_; }
    // Why the file could not be made or locked, in the user's words; empty when held.
    const std::string& Failure() const { return failure_; }

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
    bool held_ = false;
    bool heldByAnother_ = false;
    std::string failure_;
};

} // namespace tarmaq::platform
