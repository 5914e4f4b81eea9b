#include "FileSystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarmaq::platform {
namespace fs = std::filesystem;

std::string PathToUtf8(const fs::path& path) {
    const auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

namespace {

std::string SystemReason(int error) {
    return std::error_code(error, std::generic_category()).message();
}

std::string TooLarge(std::uintmax_t size, std::uintmax_t maxBytes) {
    return "файл слишком большой (" + std::to_string(size) + " байт, допустимо не больше " +
           std::to_string(maxBytes) + ")";
}

constexpr const char* NotARegularFile = "это не обычный файл";
constexpr int TemporaryAttempts = 16;
constexpr std::string_view TemporaryMarker = ".tmp-";

bool ProcessRunning(unsigned long pid) {
#ifdef _WIN32
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
#else
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#endif
}

unsigned long OwnProcessId() {
#ifdef _WIN32
    return static_cast<unsigned long>(GetCurrentProcessId());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// A name beside the target that no earlier run can have left: the process, a counter and
// a random part. Creating it still refuses an existing file, and the caller tries again.
fs::path TemporarySibling(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    static const std::uint64_t salt = [] {
        std::random_device device;
        return (std::uint64_t(device()) << 32) ^ device();
    }();
    const auto pid = OwnProcessId();
    char random[17];
    std::snprintf(random, sizeof random, "%016llx",
                  static_cast<unsigned long long>(salt + 0x9E3779B97F4A7C15ull * counter++));
    auto name = target.filename();
    name += std::string(TemporaryMarker) + std::to_string(pid) + "-" + random;
    return target.parent_path() / name;
}

} // namespace

void RemoveLeftovers(const fs::path& target, std::string_view marker) {
    const auto prefix = PathToUtf8(target.filename()) + std::string(marker);
    std::error_code ec;
    for (fs::directory_iterator it(target.parent_path().empty() ? "." : target.parent_path(), ec), end;
         !ec && it != end; it.increment(ec)) {
        const auto name = PathToUtf8(it->path().filename());
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const char* digits = name.c_str() + prefix.size();
        char* after = nullptr;
        const unsigned long pid = std::strtoul(digits, &after, 10);
        if (after == digits || *after != '-' || pid == OwnProcessId() || ProcessRunning(pid))
            continue;
        std::error_code removeError;
        fs::remove(it->path(), removeError);
    }
}

fs::path FollowLinks(const fs::path& path) {
    fs::path current = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec)))
            return current;
        const auto next = fs::read_symlink(current, ec);
        if (ec)
            return current;
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    throw std::runtime_error(SystemReason(ELOOP));
}

#ifdef _WIN32

namespace {

// The system's reason in UTF-8, as every other text of the program: the ANSI form of
// the message would come out garbled on a Russian system.
std::string WindowsReason(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = length ? std::wstring(text, length) : std::wstring();
    if (text)
        LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ' ||
                             wide.back() == L'.'))
        wide.pop_back();
    if (wide.empty())
        return "ошибка " + std::to_string(error);
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), utf8.data(), size, nullptr,
                        nullptr);
    return utf8;
}

[[noreturn]] void ThrowLastError(DWORD error) {
    throw std::runtime_error(WindowsReason(error));
}

bool IsDirectory(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

std::optional<std::string> ReadRegularFile(const fs::path& path, std::uintmax_t maxBytes) {
    // Shared for deleting too: a save of another copy of the program renames its new
    // file over this one while it is being read.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return std::nullopt;
        // A directory cannot be opened as a file at all; say what it is, as elsewhere.
        if (error == ERROR_ACCESS_DENIED && IsDirectory(path))
            throw std::runtime_error(NotARegularFile);
        ThrowLastError(error);
    }
    struct HandleCloser {
        HANDLE handle;
        ~HandleCloser() { CloseHandle(handle); }
    } closer{file};
    if (GetFileType(file) != FILE_TYPE_DISK)
        throw std::runtime_error(NotARegularFile);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size))
        ThrowLastError(GetLastError());
    if (std::uintmax_t(size.QuadPart) > maxBytes)
        throw std::runtime_error(TooLarge(std::uintmax_t(size.QuadPart), maxBytes));
    std::string content;
    char chunk[16384];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &read, nullptr))
            ThrowLastError(GetLastError());
        if (read == 0)
            break;
        content.append(chunk, read);
        if (content.size() > maxBytes)
            throw std::runtime_error(TooLarge(content.size(), maxBytes));
    }
    return content;
}

namespace {

bool WriteAllAndFlush(HANDLE file, std::string_view content) {
    while (!content.empty()) {
        const DWORD chunk = DWORD(std::min<std::size_t>(content.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, content.data(), chunk, &written, nullptr) || written == 0)
            return false;
        content.remove_prefix(written);
    }
    return SetEndOfFile(file) && FlushFileBuffers(file);
}

void RewriteInPlace(const fs::path& target, std::string_view content) {
    HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        ThrowLastError(GetLastError());
    const BOOL ok = WriteAllAndFlush(file, content);
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok)
        ThrowLastError(error);
}

} // namespace

void ReplaceFileContent(const fs::path& link, std::string_view content) {
    const auto target = FollowLinks(link);
    RemoveLeftovers(target, TemporaryMarker);
    fs::path temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD createError = 0;
    for (int attempt = 0; attempt < TemporaryAttempts && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = TemporarySibling(target);
        file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        createError = GetLastError();
        if (file == INVALID_HANDLE_VALUE && createError != ERROR_FILE_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        std::error_code ec;
        if (createError == ERROR_ACCESS_DENIED && fs::is_regular_file(target, ec))
            return RewriteInPlace(target, content);
        ThrowLastError(createError);
    }
    const BOOL ok = WriteAllAndFlush(file, content);
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok) {
        DeleteFileW(temp.c_str());
        ThrowLastError(error);
    }
    if (!MoveFileExW(temp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD moveError = GetLastError();
        DeleteFileW(temp.c_str());
        ThrowLastError(moveError);
    }
}

bool IsDirectoryWritable(const fs::path& dir) {
    const auto probe = TemporarySibling(dir / "probe");
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

fs::path ExecutablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n < buffer.size()) {
            buffer.resize(n);
            return fs::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

static fs::path EnvPath(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value && *value ? fs::path(value) : fs::path();
}

fs::path UserConfigDir() { return EnvPath(L"APPDATA"); }
fs::path UserDataDir() {
    auto local = EnvPath(L"LOCALAPPDATA");
    return local.empty() ? EnvPath(L"APPDATA") : local;
}

void CreatePrivateDirectory(const fs::path& dir) {
    // The per-user profile directories are already private to their user.
    fs::create_directories(dir);
}

#else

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
    if (!S_ISREG(st.st_mode))
        throw std::runtime_error(NotARegularFile);
    if (std::uintmax_t(st.st_size) > maxBytes)
        throw std::runtime_error(TooLarge(std::uintmax_t(st.st_size), maxBytes));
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
            throw std::runtime_error(TooLarge(content.size(), maxBytes));
    }
    return content;
}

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

void RewriteInPlace(const fs::path& target, std::string_view content) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw std::runtime_error(SystemReason(errno));
    int error = WriteAll(fd, content);
    if (error == 0 && ::ftruncate(fd, off_t(content.size())) != 0)
        error = errno;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        throw std::runtime_error(SystemReason(error));
}

} // namespace

void ReplaceFileContent(const fs::path& link, std::string_view content) {
    const auto target = FollowLinks(link);
    RemoveLeftovers(target, TemporaryMarker);
    fs::path temp;
    int fd = -1;
    int createError = 0;
    for (int attempt = 0; attempt < TemporaryAttempts && fd < 0; ++attempt) {
        temp = TemporarySibling(target);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        createError = fd < 0 ? errno : 0;
        if (fd < 0 && createError != EEXIST)
            break;
    }
    if (fd < 0) {
        // A directory that cannot be written holding a file that can: the file is
        // rewritten where it is.
        struct stat st {};
        if ((createError == EACCES || createError == EPERM) &&
            ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(target.c_str(), W_OK) == 0)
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

static fs::path HomeRelative(const char* xdgVariable, const char* fallback) {
    if (const char* xdg = std::getenv(xdgVariable); xdg && *xdg == '/')
        return fs::path(xdg);
    const char* home = std::getenv("HOME");
    return home && *home ? fs::path(home) / fallback : fs::path();
}

fs::path UserConfigDir() { return HomeRelative("XDG_CONFIG_HOME", ".config"); }
fs::path UserDataDir() { return HomeRelative("XDG_DATA_HOME", ".local/share"); }

void CreatePrivateDirectory(const fs::path& dir) {
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
}

#endif

} // namespace tarmaq::platform
