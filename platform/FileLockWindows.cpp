// Windows: LockFileEx on a byte far past any content, so that the locked file can still be
// read and written by everyone (Windows locks are binding on the bytes they cover).
#include "FileLock.h"
#include "SystemError.h"

#include <windows.h>

#include <stdexcept>

namespace tarmaq::platform {
namespace {

constexpr DWORD LockedByteHigh = 0x7FFFFFFF;

} // namespace

FileLock::FileLock(const std::filesystem::path& file) {
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD createError = GetLastError();
        handle = CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            throw std::runtime_error(WindowsErrorText(createError));
    }
    OVERLAPPED where{};
    where.OffsetHigh = LockedByteHigh;
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &where)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        throw std::runtime_error(WindowsErrorText(error));
    }
    handle_ = handle;
}

FileLock::~FileLock() {
    OVERLAPPED where{};
    where.OffsetHigh = LockedByteHigh;
    UnlockFileEx(static_cast<HANDLE>(handle_), 0, 1, 0, &where);
    CloseHandle(static_cast<HANDLE>(handle_));
}

} // namespace tarmaq::platform
