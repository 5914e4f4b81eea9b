/*
 * Turns system error codes into text for the user, through two tables: one for errno values, one
 * for Win32 codes. Both draw on the same phrases, so a full disk reads the same whichever kind of
 * code reports it. A table answers nullopt for a code it does not know, and the public functions
 * then fall back to the system's own message. The error_code overload only decides, by category,
 * which of these routes a value takes.
 */
#include "SystemError.h"

#include <cerrno>
#include <optional>

#ifdef _WIN32
#include <windows.h>

#ifndef ERROR_DISK_QUOTA_EXCEEDED // not in every SDK's headers (MinGW-w64 lacks it)
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif
#endif

namespace tarmaq::platform {
namespace {

// Phrases that more than one place uses; wording that belongs to a single table is written in its
// case.
constexpr const char* NoPermission = "нет прав доступа";
constexpr const char* NoSuchFile = "нет такого файла или папки";
constexpr const char* DiskFull = "на диске нет места";
constexpr const char* TooManyOpen = "открыто слишком много файлов";
constexpr const char* NameTooLong = "слишком длинное имя файла или пути";
constexpr const char* AlreadyThere = "такой файл уже есть";
constexpr const char* NotEmpty = "папка не пуста";
constexpr const char* TooLargeFile = "файл слишком большой для этой файловой системы";
constexpr const char* Quota = "превышена дисковая квота";
constexpr const char* NotAFolder = "в пути стоит файл там, где должна быть папка";
constexpr const char* LinksGoRound =
    "символические ссылки идут по кругу или их слишком много подряд";

// Returns nullopt rather than a general phrase, so that each caller can choose its own fallback.
std::optional<std::string> RussianReason(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return NoPermission;
    case ENOENT:
        return NoSuchFile;
    case EISDIR:
        return "это папка, а не файл";
    case ENOTDIR:
        return NotAFolder;
    case ENOSPC:
        return DiskFull;
#ifdef EDQUOT
    case EDQUOT:
        return Quota;
#endif
    case EROFS:
        return "файловая система доступна только для чтения";
    case EFBIG:
        return TooLargeFile;
    case EMFILE:
        return TooManyOpen;
    case ENFILE:
        return "в системе открыто слишком много файлов";
    case ELOOP:
        return LinksGoRound;
    case ENAMETOOLONG:
        return NameTooLong;
    case EEXIST:
        return AlreadyThere;
    case ENOTEMPTY:
        return NotEmpty;
    case EBUSY:
        return "файл или устройство занято";
    case EIO:
        return "ошибка ввода-вывода на диске";
    default:
        return std::nullopt;
    }
}

} // namespace

std::string SystemErrorText(int errnoValue) {
    if (auto russian = RussianReason(errnoValue))
        return *russian;
    return std::generic_category().message(errnoValue);
}

std::string SystemErrorText(const std::error_code& code) {
#ifdef _WIN32
    // The category must be settled before the number is read, since the same number differs
    // between the tables: 5 is ERROR_ACCESS_DENIED as a Win32 code but EIO as an errno.
    if (code.category() == std::system_category())
        return WindowsErrorText(static_cast<unsigned long>(code.value()));
#else
    if (code.category() == std::system_category())
        return SystemErrorText(code.value());
#endif
    if (code.category() == std::generic_category())
        return SystemErrorText(code.value());
    // Another category may map its code to a generic condition, whose value is then an errno.
    // Without such a mapping, or when the table lacks the value, the category's own message is
    // used.
    const auto condition = code.default_error_condition();
    if (condition.category() == std::generic_category())
        if (auto russian = RussianReason(condition.value()))
            return *russian;
    return code.message();
}

#ifdef _WIN32
namespace {

// Several Win32 codes share one phrase where the user would see no difference, such as a missing
// file and a missing path.
std::optional<std::string> RussianWindowsReason(unsigned long error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
        return NoPermission;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return NoSuchFile;
    case ERROR_DIRECTORY:
        return NotAFolder;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return DiskFull;
    case ERROR_DISK_QUOTA_EXCEEDED:
        return Quota;
    case ERROR_WRITE_PROTECT:
        return "диск защищен от записи";
    case ERROR_FILE_TOO_LARGE:
        return TooLargeFile;
    case ERROR_TOO_MANY_OPEN_FILES:
        return TooManyOpen;
    case ERROR_CANT_RESOLVE_FILENAME:
        return LinksGoRound;
    case ERROR_FILENAME_EXCED_RANGE:
        return NameTooLong;
    case ERROR_INVALID_NAME:
        return "недопустимое имя файла";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return AlreadyThere;
    case ERROR_DIR_NOT_EMPTY:
        return NotEmpty;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return "файл занят другой программой";
    case ERROR_NOT_READY:
        return "устройство не готово";
    default:
        return std::nullopt;
    }
}

// The system's text in UTF-8, as every other text of the program: the ANSI form of the
// message would come out garbled on a Russian system.
std::string FormattedMessage(unsigned long error) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in the pointer,
    // hence the cast; LocalFree must release it. IGNORE_INSERTS leaves placeholders such as %1 as
    // they are, because no arguments are passed for them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = length ? std::wstring(text, length) : std::wstring();
    if (text)
        LocalFree(text);
    // System messages end in a full stop and a line break; "Access is denied.\r\n" becomes "Access
    // is denied", so callers can add to it on the same line.
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ' ||
                             wide.back() == L'.'))
        wide.pop_back();
    // Reached when the system has no text for the code, or nothing but the trimmed characters.
    if (wide.empty())
        return "ошибка " + std::to_string(error);
    // Measures first, as UTF-8 needs a different count: a Cyrillic letter is one wide unit but two
    // bytes. The length is passed explicitly, so no terminating null is counted or written.
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), utf8.data(), size, nullptr,
                        nullptr);
    return utf8;
}

} // namespace

std::string WindowsErrorText(unsigned long win32Error) {
    if (auto russian = RussianWindowsReason(win32Error))
        return *russian;
    return FormattedMessage(win32Error);
}
#endif

} // namespace tarmaq::platform
