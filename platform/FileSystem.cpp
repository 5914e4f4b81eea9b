#include "FileSystem.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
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

fs::path TemporarySibling(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
#ifdef _WIN32
    const auto pid = static_cast<unsigned long>(GetCurrentProcessId());
#else
    const auto pid = static_cast<unsigned long>(getpid());
#endif
    auto name = target.filename();
    name += ".tmp-" + std::to_string(pid) + "-" + std::to_string(counter++);
    return target.parent_path() / name;
}

} // namespace

#ifdef _WIN32

void WriteFileAtomically(const fs::path& target, std::string_view content) {
    const auto temp = TemporarySibling(target);
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error(std::system_category().message(int(GetLastError())));
    DWORD written = 0;
    const BOOL ok = WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr) &&
                    written == content.size() && FlushFileBuffers(file);
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok) {
        DeleteFileW(temp.c_str());
        throw std::runtime_error(std::system_category().message(int(error)));
    }
    if (!MoveFileExW(temp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD moveError = GetLastError();
        DeleteFileW(temp.c_str());
        throw std::runtime_error(std::system_category().message(int(moveError)));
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

void WriteFileAtomically(const fs::path& target, std::string_view content) {
    const auto temp = TemporarySibling(target);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error(SystemReason(errno));
    const char* data = content.data();
    std::size_t left = content.size();
    int error = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        data += n;
        left -= std::size_t(n);
    }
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
