// POSIX: flock on a descriptor of the file, which the system drops with the descriptor.
#include "FileLock.h"
#include "SystemError.h"

#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarmaq::platform {

FileLock::FileLock(const std::filesystem::path& file) {
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        const int createError = errno;
        fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
        if (fd_ < 0)
            throw std::runtime_error(SystemErrorText(createError));
        // Only a file is locked as it is: a folder in its place locks nothing that a
        // program on the other side of it would take.
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd_);
            throw std::runtime_error(SystemErrorText(createError));
        }
    }
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        const int error = errno;
        ::close(fd_);
        throw std::runtime_error(SystemErrorText(error));
    }
}

FileLock::~FileLock() {
    ::close(fd_); // and with it the lock
}

} // namespace tarmaq::platform
