/*
 * Checks that error codes become Russian reasons for the failures a user of files meets, and keep
 * the text of their own category otherwise. A table pairs errno values with the expected words,
 * and the same words must come out whether the code arrives as a plain errno value, in the generic
 * category or, off Windows, in the system category. On Windows a second table does the same for
 * Win32 codes. The last test provokes real failures in a temporary folder and compares the text of
 * the exceptions.
 */
#include "SystemError.h"

#include "FileSystem.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ios>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace tarmaq::platform;
using tarmaq::test::TempDir;
using tarmaq::test::WriteFile;

namespace {

struct Said {
    int error;
    const char* words;
};

// EACCES and EPERM share one wording on purpose of the check: the reader is told the same for
// both. EDQUOT is not defined on every platform, hence its guard.
const Said Russian[] = {
    {EACCES, "нет прав доступа"},
    {EPERM, "нет прав доступа"},
    {ENOENT, "нет такого файла или папки"},
    {EISDIR, "это папка, а не файл"},
    {ENOTDIR, "в пути стоит файл там, где должна быть папка"},
    {ENOSPC, "на диске нет места"},
#ifdef EDQUOT
    {EDQUOT, "превышена дисковая квота"},
#endif
    {EROFS, "файловая система доступна только для чтения"},
    {EFBIG, "файл слишком большой для этой файловой системы"},
    {EMFILE, "открыто слишком много файлов"},
    {ENFILE, "в системе открыто слишком много файлов"},
    {ELOOP, "символические ссылки идут по кругу или их слишком много подряд"},
    {ENAMETOOLONG, "слишком длинное имя файла или пути"},
    {EEXIST, "такой файл уже есть"},
    {ENOTEMPTY, "папка не пуста"},
    {EBUSY, "файл или устройство занято"},
    {EIO, "ошибка ввода-вывода на диске"},
};

// A category of someone else's that says its codes through errno values.
class ForeignCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "foreign"; }
    std::string message(int) const override { return "foreign words"; }
    // Code 1 is equivalent to EACCES, so it has a Russian wording to be found. Any other code maps
    // to this same category, which says nothing in errno terms.
    std::error_condition default_error_condition(int code) const noexcept override {
        return code == 1 ? std::error_condition(EACCES, std::generic_category())
                         : std::error_condition(code, *this);
    }
};

} // namespace

TEST(SystemError, WhatAUserOfFilesMeetsIsSaidInRussian) {
    for (const auto& c : Russian) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(SystemErrorText(c.error), c.words);
        EXPECT_EQ(SystemErrorText(std::error_code(c.error, std::generic_category())), c.words);
#ifndef _WIN32 // there the system category holds Win32 codes
        // On POSIX systems the system category holds errno values, so the same number must give
        // the same words.
        EXPECT_EQ(SystemErrorText(std::error_code(c.error, std::system_category())), c.words);
#endif
    }
    EXPECT_EQ(SystemErrorText(std::make_error_code(std::errc::no_space_on_device)),
              "на диске нет места");
}

TEST(SystemError, AnythingElseKeepsTheSystemsOwnText) {
    // None of these three is in the table above, so the generic category's message must come back
    // unchanged.
    for (const int error : {EDOM, EILSEQ, ECHILD}) {
        SCOPED_TRACE(error);
        EXPECT_EQ(SystemErrorText(error), std::generic_category().message(error));
        EXPECT_EQ(SystemErrorText(std::error_code(error, std::generic_category())),
                  std::generic_category().message(error));
    }
    // Its value is 1, which is also EPERM on common platforms. A lookup by the bare number would
    // report missing rights for a stream error, so the category has to count.
    const auto stream = std::make_error_code(std::io_errc::stream);
    EXPECT_EQ(SystemErrorText(stream), stream.message());
    // An error_code keeps a pointer to its category and compares categories by address, so the
    // object must outlive the codes made from it.
    static const ForeignCategory foreign;
    EXPECT_EQ(SystemErrorText(std::error_code(1, foreign)), "нет прав доступа")
        << "through its errno value";
    // The number 2 is ENOENT in errno terms, but this category does not map it, so its own message
    // stands.
    EXPECT_EQ(SystemErrorText(std::error_code(2, foreign)), "foreign words");
}

#ifdef _WIN32
// Win32 numbers overlap with errno values of another meaning: ERROR_ACCESS_DENIED is 5, and so is
// EIO. The words must therefore follow the category. Some codes also have wordings of their own
// here, such as ERROR_WRITE_PROTECT and ERROR_SHARING_VIOLATION.
TEST(SystemError, TheMatchingWin32CodesAreSaidInRussian) {
    struct Case {
        unsigned long error;
        const char* words;
    } cases[] = {
        {ERROR_ACCESS_DENIED, "нет прав доступа"},
        {ERROR_FILE_NOT_FOUND, "нет такого файла или папки"},
        {ERROR_PATH_NOT_FOUND, "нет такого файла или папки"},
        {ERROR_DIRECTORY, "в пути стоит файл там, где должна быть папка"},
        {ERROR_DISK_FULL, "на диске нет места"},
        {ERROR_HANDLE_DISK_FULL, "на диске нет места"},
        {1295, "превышена дисковая квота"}, // ERROR_DISK_QUOTA_EXCEEDED
        {ERROR_WRITE_PROTECT, "диск защищен от записи"},
        {ERROR_FILE_TOO_LARGE, "файл слишком большой для этой файловой системы"},
        {ERROR_TOO_MANY_OPEN_FILES, "открыто слишком много файлов"},
        {ERROR_FILENAME_EXCED_RANGE, "слишком длинное имя файла или пути"},
        {ERROR_ALREADY_EXISTS, "такой файл уже есть"},
        {ERROR_SHARING_VIOLATION, "файл занят другой программой"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(WindowsErrorText(c.error), c.words);
        // On Windows the system category carries Win32 codes, so both ways in must agree.
        EXPECT_EQ(SystemErrorText(std::error_code(int(c.error), std::system_category())), c.words);
    }
    // The rest as the system words it, never empty and never one of ours.
    const auto other = WindowsErrorText(ERROR_INVALID_FUNCTION);
    EXPECT_FALSE(other.empty());
    for (const auto& c : cases)
        EXPECT_NE(other, c.words);
}
#endif

// The file operations say their reasons in those words.
TEST(SystemError, FileOperationsGiveTheRussianReason) {
    TempDir dir;
    // A regular file, used below as if it were a folder to provoke ENOTDIR.
    WriteFile(dir / "plain", "x");
    struct Case {
        const char* name;
        std::filesystem::path target;
        const char* reason;
    } cases[] = {
        {"a folder that is not there", dir / "missing" / "out.csv", "нет такого файла или папки"},
#ifndef _WIN32 // there a file in the path reads as a path not found
        {"a file where a folder should be", dir / "plain" / "out.csv",
         "в пути стоит файл там, где должна быть папка"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ReplaceFileContent(c.target, "a,b\r\n");
            // Reached only when nothing was thrown. Without it a call that succeeds would pass the
            // test unnoticed.
            ADD_FAILURE() << "written";
        } catch (const std::runtime_error& e) {
            // The whole text is compared: the reason comes alone, with no path or prefix.
            EXPECT_EQ(std::string(e.what()), c.reason);
        }
    }
#ifndef _WIN32
    // The target is relative to the link's own folder, so the link leads to itself and following
    // it never ends.
    std::filesystem::create_symlink("loop", dir / "loop");
    try {
        ReadRegularFile(dir / "loop", 100);
        ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "символические ссылки идут по кругу или их слишком много подряд");
    }
    try {
        CreatePrivateDirectory(dir / "plain" / "keys");
        ADD_FAILURE() << "made";
    } catch (const std::runtime_error& e) {
        // Unlike the replacement above, this message names the folder first and gives the reason
        // after the colon.
        EXPECT_EQ(std::string(e.what()), "не удалось создать папку \"" +
                                             (dir / "plain" / "keys").string() +
                                             "\": в пути стоит файл там, где должна быть папка");
    }
#endif
}
