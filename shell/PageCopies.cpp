/*
 * Writes a masked page body under a readable, unused file name and then trims the folder to the
 * newest `Kept` copies. Keep does the work in order: it makes the folder and sets its permissions,
 * builds the name from local time and page path, writes the masked content, and calls
 * DropTheOldest last so that the new copy is counted too. Failures to prepare the folder or write
 * the copy are thrown, while errors in trimming are left unsaid.
 */
#include "PageCopies.h"

#include "FileSystem.h"
#include "LocalTime.h"
#include "SystemError.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace tarmaq::shell {
namespace {

constexpr const char* Suffix = ".html";

// "/runways" as a part of a file name: "runways"; "/" alone is "root".
std::string NamePart(const std::string& pagePath) {
    // A run of other characters becomes one '-', and none is put at the start: "/city/12/" gives
    // "city-12-", and the loop below the scan takes the last '-' off.
    std::string name;
    for (const unsigned char c : pagePath) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain)
            name += char(c);
        else if (!name.empty() && name.back() != '-')
            name += '-';
        if (name.size() >= 40)
            break;
    }
    while (!name.empty() && name.back() == '-')
        name.pop_back();
    return name.empty() ? "root" : name;
}

std::string TimePart(std::int64_t unixSeconds) {
    const auto t = platform::ToLocalTime(unixSeconds);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d-%02d-%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

} // namespace

PageCopies::PageCopies(std::filesystem::path folder, Mask mask)
    : folder_(std::move(folder)), mask_(std::move(mask)) {}

std::string PageCopies::Keep(std::int64_t unixSeconds, const std::string& pagePath,
                             const std::string& body) {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (!error) // the copies are the user's alone, whatever the umask
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
    if (error)
        throw std::runtime_error("Не удалось создать папку \"" + platform::PathToUtf8(folder_) +
                                 "\": " + platform::SystemErrorText(error));
    const std::string stem = TimePart(unixSeconds) + "_" + NamePart(pagePath);
    std::string name = stem + Suffix;
    // The first copy has no number, so a second one with the same stem ends in "-2.html" and a
    // third in "-3.html".
    for (int n = 2; std::filesystem::exists(folder_ / name, error); ++n)
        name = stem + "-" + std::to_string(n) + Suffix; // two copies within one second
    // An empty Mask is allowed and means the body is kept as it came.
    const std::string content = mask_ ? mask_(body) : body;
    try {
        platform::ReplaceFileContent(folder_ / name, content);
    } catch (const std::exception& e) {
        throw std::runtime_error("Не удалось сохранить копию страницы \"" +
                                 platform::PathToUtf8(folder_ / name) + "\": " + e.what());
    }
    DropTheOldest();
    return name;
}

void PageCopies::DropTheOldest() {
    // The oldest by when they were written (the clock in the names may have been set back),
    // then by name.
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> copies;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error))
        if (entry.is_regular_file(error) && entry.path().extension() == Suffix)
            copies.emplace_back(entry.last_write_time(error), entry.path());
    if (int(copies.size()) <= Kept)
        return;
    std::sort(copies.begin(), copies.end());
    // The list is sorted oldest first, so with 22 copies and Kept at 20 only indexes 0 and 1 are
    // removed.
    for (std::size_t i = 0; i + Kept < copies.size(); ++i)
        std::filesystem::remove(copies[i].second, error);
}

} // namespace tarmaq::shell
