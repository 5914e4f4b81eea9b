// POSIX: files through their descriptors, the XDG directories, processes by signal 0.
#include "FileSystem.h"
#include "FileSystemInternal.h"
#include "SystemError.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarmaq::platform {
namespace fs = std::filesystem;
using detail::SystemReason;

namespace {

// Writes everything; 0 or the error.
int WriteAll(int fd, std::string_view content) {
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        left -= std::size_t(n);
    }
    return 0;
}

// A rename reaches the disk with its directory.
void SyncDirectory(const fs::path& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return; // the content is in place; some file systems cannot sync a directory
    ::fsync(fd);
    ::close(fd);
}

// Reads what is there now, for putting it back.
int ReadAll(int fd, std::string& content) {
    char chunk[16384];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        content.append(chunk, std::size_t(n));
        at += n;
    }
}

// Secures the disk space for a file of `size` bytes without changing its length, so that a
// reader meanwhile sees the old text and nothing after it. 0, or the error; a file system
// that cannot reserve space says so by EOPNOTSUPP or ENOSYS.
int Reserve(int fd, off_t size) {
#ifdef __linux__
    int error = 0;
    do
        error = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0 ? 0 : errno;
    while (error == EINTR);
    return error;
#else
    // posix_fallocate gives its error back rather than in errno; it grows the file, which
    // the write that follows then fills.
    int error = 0;
    do
        error = ::posix_fallocate(fd, 0, size);
    while (error == EINTR);
    return error == EINVAL ? EOPNOTSUPP : error;
#endif
}

// The new text over the old one in the same file. The space for it is secured first, so
// that a full disk leaves the old text whole; it is cut to the new length only once the
// new text is written. Should the writing fail all the same, the old text is put back.
void RewriteInPlace(const fs::path& target, std::string_view content) {
    const int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw std::runtime_error(SystemReason(errno));
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    std::string old;
    if (const int error = ReadAll(fd, old); error != 0)
        throw std::runtime_error(SystemReason(error));
    if (content.size() > old.size()) {
        // Where the file system cannot reserve space, the text is written without the
        // reservation: a full disk is then met by the write, and the old text put back.
        const int error = Reserve(fd, off_t(content.size()));
        if (error != 0 && error != EOPNOTSUPP && error != ENOSYS)
            throw std::runtime_error(SystemReason(error));
    }
    if (::lseek(fd, 0, SEEK_SET) != 0)
        throw std::runtime_error(SystemReason(errno));
    int error = WriteAll(fd, content);
    if (error == 0 && ::ftruncate(fd, off_t(content.size())) != 0)
        error = errno;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (error != 0) {
        if (::lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, old) == 0 &&
            ::ftruncate(fd, off_t(old.size())) == 0)
            ::fsync(fd);
        throw std::runtime_error(SystemReason(error));
    }
}

fs::path HomeRelative(const char* xdgVariable, const char* fallback) {
    if (const char* xdg = std::getenv(xdgVariable); xdg && *xdg == '/')
        return fs::path(xdg);
    const char* home = std::getenv("HOME");
    return home && *home ? fs::path(home) / fallback : fs::path();
}

} // namespace

namespace detail {

unsigned long OwnProcessId() {
    return static_cast<unsigned long>(getpid());
}

bool ProcessRunning(unsigned long pid) {
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace detail

std::optional<std::string> ReadRegularFile(const fs::path& path, std::uintmax_t maxBytes) {
    // Not blocking: a named pipe in the file's place must not hang the program.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw std::runtime_error(SystemReason(errno));
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw std::runtime_error(SystemReason(errno));
    if (S_ISDIR(st.st_mode))
        throw std::runtime_error(SystemErrorText(EISDIR));
    if (!S_ISREG(st.st_mode))
        throw std::runtime_error(detail::NotARegularFile);
    if (std::uintmax_t(st.st_size) > maxBytes)
        throw std::runtime_error(detail::TooLarge(std::uintmax_t(st.st_size), maxBytes));
    std::string content;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(SystemReason(errno));
        }
        if (n == 0)
            break;
        content.append(chunk, std::size_t(n));
        if (content.size() > maxBytes) // grew while being read
            throw std::runtime_error(detail::TooLarge(content.size(), maxBytes));
    }
    return content;
}

void ReplaceFileContent(const fs::path& link, std::string_view content) {
    const auto target = FollowLinks(link);
    RemoveLeftovers(target, detail::TemporaryMarker);
    fs::path temp;
    int fd = -1;
    int createError = 0;
    for (int attempt = 0; attempt < detail::TemporaryAttempts && fd < 0; ++attempt) {
        temp = detail::TemporarySibling(target);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        createError = fd < 0 ? errno : 0;
        if (fd < 0 && createError != EEXIST)
            break;
    }
    if (fd < 0) {
        // A directory that cannot be written holding a file that can: the file is
        // rewritten where it is.
        struct stat st {};
        if ((createError == EACCES || createError == EPERM) && ::stat(target.c_str(), &st) == 0 &&
            S_ISREG(st.st_mode) && ::access(target.c_str(), W_OK) == 0)
            return RewriteInPlace(target, content);
        throw std::runtime_error(SystemReason(createError));
    }
    int error = WriteAll(fd, content);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        throw std::runtime_error(SystemReason(error));
    }
    SyncDirectory(target.parent_path());
}

bool IsDirectoryWritable(const fs::path& dir) {
    return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

fs::path ExecutablePath() {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : path;
}

fs::path UserConfigDir() {
    return HomeRelative("XDG_CONFIG_HOME", ".config");
}
fs::path UserDataDir() {
    return HomeRelative("XDG_DATA_HOME", ".local/share");
}

void CreatePrivateDirectory(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!ec)
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec)
        throw std::runtime_error("не удалось создать папку \"" + PathToUtf8(dir) +
                                 "\": " + SystemErrorText(ec));
}

} // namespace tarmaq::platform
