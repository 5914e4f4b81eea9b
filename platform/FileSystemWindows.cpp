// Windows: files through the Win32 API, the profile directories, processes by handle.
#include "FileSystem.h"
#include "FileSystemInternal.h"
#include "SystemError.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tarmaq::platform {
namespace fs = std::filesystem;

namespace {

// Takes the code as an argument because closing or deleting a file in between may overwrite the
// thread's last error.
[[noreturn]] void ThrowLastError(DWORD error) {
    throw std::runtime_error(WindowsErrorText(error));
}

bool IsDirectory(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass for a directory.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Writes from the current file pointer on and makes the place it ends at the end of the file, so
// the caller sets the pointer to the start first. False leaves the reason in GetLastError.
bool WriteAllAndFlush(HANDLE file, std::string_view content) {
    while (!content.empty()) {
        // WriteFile counts in a DWORD, so larger content goes in pieces of at most 1 GiB.
        const DWORD chunk = DWORD(std::min<std::size_t>(content.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, content.data(), chunk, &written, nullptr) || written == 0)
            return false;
        content.remove_prefix(written);
    }
    // Cuts off what remains of a longer old text: 4 bytes written over 10 leave a file of 4.
    return SetEndOfFile(file) && FlushFileBuffers(file);
}

// The new text over the old one in the same file. The space for it is secured first, so
// that a full disk leaves the old text whole; the end is set to the new length only once
// the new text is written. Shared for reading and writing: a save's lock may hold the file.
void RewriteInPlace(const fs::path& target, std::string_view content) {
    HANDLE file = CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        ThrowLastError(GetLastError());
    // Closes the file on every way out, the throws below included.
    struct HandleCloser {
        HANDLE handle;
        ~HandleCloser() { CloseHandle(handle); }
    } closer{file};
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size))
        ThrowLastError(GetLastError());
    // What is there now, for putting it back should the writing fail.
    std::string old(std::size_t(size.QuadPart), '\0');
    // ReadFile may give less than asked for, so reading goes on from where it stopped.
    for (std::size_t at = 0; at < old.size();) {
        const DWORD chunk = DWORD(std::min<std::size_t>(old.size() - at, 1u << 30));
        DWORD read = 0;
        if (!ReadFile(file, old.data() + at, chunk, &read, nullptr))
            ThrowLastError(GetLastError());
        if (read == 0) {
            old.resize(at); // shorter than it was a moment ago
            break;
        }
        at += read;
    }
    // Only for growing: an allocation smaller than the file would cut it. This sets space aside
    // and leaves the length alone, so a failure here has changed no text.
    if (std::uintmax_t(size.QuadPart) < content.size()) {
        FILE_ALLOCATION_INFO allocation{};
        allocation.AllocationSize.QuadPart = LONGLONG(content.size());
        if (!SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation))
            ThrowLastError(GetLastError());
    }
    const LARGE_INTEGER start{};
    // The reading above left the pointer at the end of the old text.
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
        ThrowLastError(GetLastError());
    if (!WriteAllAndFlush(file, content)) {
        // Taken before the old text is put back, whose calls may replace it; the caller is told
        // why the new text failed, whatever comes of the restoring.
        const DWORD error = GetLastError();
        if (SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
            WriteAllAndFlush(file, old);
        ThrowLastError(error);
    }
}

// A variable that is unset and one that is empty both give an empty path.
fs::path EnvPath(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value && *value ? fs::path(value) : fs::path();
}

} // namespace

namespace detail {

unsigned long OwnProcessId() {
    return static_cast<unsigned long>(GetCurrentProcessId());
}

// Decides whether RemoveLeftovers may delete a file, so a process that exists but may not be
// opened counts as running.
bool ProcessRunning(unsigned long pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // A process that has ended can still be opened while someone holds a handle to it, so its exit
    // code is asked for too.
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

} // namespace detail

std::optional<std::string> ReadRegularFile(const fs::path& path, std::uintmax_t maxBytes) {
    // Shared for deleting too: a save of another copy of the program renames its new
    // file over this one while it is being read.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // The second code means that a folder on the way is missing, which is also no file.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return std::nullopt;
        // A directory cannot be opened as a file at all; say what it is, as elsewhere.
        if (error == ERROR_ACCESS_DENIED && IsDirectory(path))
            throw std::runtime_error(SystemErrorText(EISDIR));
        ThrowLastError(error);
    }
    struct HandleCloser {
        HANDLE handle;
        ~HandleCloser() { CloseHandle(handle); }
    } closer{file};
    // Device names and pipes can be opened by CreateFileW too, but are not disk files.
    if (GetFileType(file) != FILE_TYPE_DISK)
        throw std::runtime_error(detail::NotARegularFile);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size))
        ThrowLastError(GetLastError());
    // Refuses a large file before any of it is read; the check in the loop catches one that grows
    // meanwhile.
    if (std::uintmax_t(size.QuadPart) > maxBytes)
        throw std::runtime_error(detail::TooLarge(std::uintmax_t(size.QuadPart), maxBytes));
    std::string content;
    char chunk[16384];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &read, nullptr))
            ThrowLastError(GetLastError());
        if (read == 0)
            break;
        content.append(chunk, read);
        // Checked after each piece, so at most one chunk of 16384 bytes is held beyond the limit.
        if (content.size() > maxBytes)
            throw std::runtime_error(detail::TooLarge(content.size(), maxBytes));
    }
    return content;
}

// Links are followed first, so that the temporary file lies beside the real file and the rename
// replaces that file, not the link. Until the rename the old content is untouched, and a failure
// before it costs only the temporary file.
void ReplaceFileContent(const fs::path& link, std::string_view content) {
    const auto target = FollowLinks(link);
    RemoveLeftovers(target, detail::TemporaryMarker);
    fs::path temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD createError = 0;
    for (int attempt = 0; attempt < detail::TemporaryAttempts && file == INVALID_HANDLE_VALUE;
         ++attempt) {
        temp = detail::TemporarySibling(target);
        // CREATE_NEW refuses a name that is taken, which is the one failure worth another name;
        // any other ends the loop.
        file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        createError = GetLastError();
        if (file == INVALID_HANDLE_VALUE && createError != ERROR_FILE_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        std::error_code ec;
        // The folder refuses new files, but the target is there and may still be writable; if it
        // is not, RewriteInPlace throws its own reason.
        if (createError == ERROR_ACCESS_DENIED && fs::is_regular_file(target, ec))
            return RewriteInPlace(target, content);
        ThrowLastError(createError);
    }
    const BOOL ok = WriteAllAndFlush(file, content);
    // Read before CloseHandle can change it. The closing itself must come before the move: the
    // file was opened without sharing, so it could not be renamed or deleted while open.
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok) {
        DeleteFileW(temp.c_str());
        ThrowLastError(error);
    }
    // Both names are in one folder, so this is a rename and not a copy; write-through makes the
    // call return only once the move has reached the disk.
    if (!MoveFileExW(temp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD moveError = GetLastError();
        DeleteFileW(temp.c_str());
        ThrowLastError(moveError);
    }
}

// Finds out by making a file, as access rights are hard to judge beforehand. The probe disappears
// when its handle is closed.
bool IsDirectoryWritable(const fs::path& dir) {
    const auto probe = detail::TemporarySibling(dir / "probe");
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
        // A path that does not fit is cut and the buffer's size returned, so only a smaller count
        // is a whole path. The buffer then doubles, from 260 to 520 and on. A failure returns 0
        // and gives an empty path.
        if (n < buffer.size()) {
            buffer.resize(n);
            return fs::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

fs::path UserConfigDir() {
    return EnvPath(L"APPDATA");
}
// Prefers the folder that stays on this machine to the roaming one; empty when neither variable is
// set.
fs::path UserDataDir() {
    auto local = EnvPath(L"LOCALAPPDATA");
    return local.empty() ? EnvPath(L"APPDATA") : local;
}

void CreatePrivateDirectory(const fs::path& dir) {
    // The per-user profile directories are already private to their user.
    std::error_code ec;
    // A folder that already exists is no error.
    fs::create_directories(dir, ec);
    if (ec)
        throw std::runtime_error("не удалось создать папку \"" + PathToUtf8(dir) +
                                 "\": " + SystemErrorText(ec));
}

} // namespace tarmaq::platform
