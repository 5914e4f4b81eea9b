#include "WriterLock.h"

#include "SystemError.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarmaq::platform {

#ifdef _WIN32

WriterLock::WriterLock(const std::filesystem::path& file) {
    HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        failure_ = WindowsErrorText(::GetLastError());
        return;
    }
    OVERLAPPED whole{};
    if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                      MAXDWORD, &whole)) {
        const DWORD error = ::GetLastError();
        heldByAnother_ = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING;
        failure_ = WindowsErrorText(error);
        ::CloseHandle(handle);
        return;
    }
    handle_ = handle;
    held_ = true;
}

WriterLock::~WriterLock() {
    if (handle_)
        ::CloseHandle(static_cast<HANDLE>(handle_)); // the lock goes with the handle
}

#else

WriterLock::WriterLock(const std::filesystem::path& file) {
    do
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        failure_ = SystemErrorText(errno);
        return;
    }
    ::fchmod(fd_, 0600);
    // flock, not fcntl: it belongs to this open file, so two holders in one process exclude
    // each other as well, and closing another descriptor of the file does not let it go.
    int locked;
    do
        locked = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        heldByAnother_ = errno == EWOULDBLOCK;
        failure_ = SystemErrorText(errno);
        ::close(fd_);
        fd_ = -1;
        return;
    }
    held_ = true;
}

WriterLock::~WriterLock() {
    if (fd_ >= 0)
        ::close(fd_); // the lock goes with the descriptor
}

#endif

} // namespace tarmaq::platform
