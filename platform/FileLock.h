#pragma once

#include <filesystem>

namespace tarmaq::platform {

// An exclusive lock on a file, held while the object lives: a second one on the same file,
// in this process or any other, waits until the first is gone. The lock goes with the
// process, so a program killed while it holds one leaves nothing to clear away. The file is
// made (readable by its user only) when it is not there; where it cannot be made but is
// there, it is locked as it is, read-only. Nothing is ever written to it: a file that other
// code writes can be locked too (an in-place rewrite keeps working under the lock).
class FileLock {
public:
    // Waits for the lock. Throws std::runtime_error with the system's reason when the file
    // can neither be made nor opened, or cannot be locked.
    explicit FileLock(const std::filesystem::path& file);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
#ifdef _WIN32
    void* handle_;
#else
    int fd_;
#endif
};

} // namespace tarmaq::platform
