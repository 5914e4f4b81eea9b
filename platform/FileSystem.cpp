// What is the same on every system: paths, links and the leftovers of a save.
#include "FileSystem.h"
#include "FileSystemInternal.h"
#include "SystemError.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <system_error>

namespace tarmaq::platform {
namespace fs = std::filesystem;

namespace detail {

std::string SystemReason(int error) {
    return SystemErrorText(error);
}

std::string TooLarge(std::uintmax_t size, std::uintmax_t maxBytes) {
    return "файл слишком большой (" + std::to_string(size) + " байт, допустимо не больше " +
           std::to_string(maxBytes) + ")";
}

// The process, a counter and a random part. Creating the file still refuses an existing
// one, and the caller tries again.
fs::path TemporarySibling(const fs::path& target) {
    // The salt is drawn once per process and the counter moves on with each call, so concurrent
    // saves in one process get different names.
    static std::atomic<unsigned> counter{0};
    static const std::uint64_t salt = [] {
        std::random_device device;
        return (std::uint64_t(device()) << 32) ^ device();
    }();
    const auto pid = OwnProcessId();
    char random[17];
    // Sixteen digits, padded with zeros, and the closing zero fill the 17 characters.
    std::snprintf(random, sizeof random, "%016llx",
                  static_cast<unsigned long long>(salt + 0x9E3779B97F4A7C15ull * counter++));
    auto name = target.filename();
    // For "a.json" in process 4321 this gives "a.json.tmp-4321-" and the sixteen digits, the form
    // RemoveLeftovers takes apart.
    name += std::string(TemporaryMarker) + std::to_string(pid) + "-" + random;
    return target.parent_path() / name;
}

} // namespace detail

std::string PathToUtf8(const fs::path& path) {
    const auto u8 = path.u8string();
    // Copied through iterators because u8string gives char8_t text from C++20 on, which does not
    // convert to std::string.
    return std::string(u8.begin(), u8.end());
}

void RemoveLeftovers(const fs::path& target, std::string_view marker) {
    const auto prefix = PathToUtf8(target.filename()) + std::string(marker);
    std::error_code ec;
    // A bare file name has no parent, so the current folder is searched. An error ends the search
    // quietly: the cleaning must not stop a save.
    for (fs::directory_iterator it(target.parent_path().empty() ? "." : target.parent_path(), ec),
         end;
         !ec && it != end; it.increment(ec)) {
        const auto name = PathToUtf8(it->path().filename());
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const char* digits = name.c_str() + prefix.size();
        char* after = nullptr;
        const unsigned long pid = std::strtoul(digits, &after, 10);
        // Skipped unless digits and then '-' follow the marker. Files of this very process stay as
        // well, since another of its threads may be writing one.
        if (after == digits || *after != '-' || pid == detail::OwnProcessId() ||
            detail::ProcessRunning(pid))
            continue;
        // Kept apart from `ec`, so that one file that cannot be removed does not end the loop.
        std::error_code removeError;
        fs::remove(it->path(), removeError);
    }
}

fs::path FollowLinks(const fs::path& path) {
    fs::path current = path;
    // The limit is what ends a circle: 39 links in a row still resolve, 40 give ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec)))
            return current;
        const auto next = fs::read_symlink(current, ec);
        if (ec)
            return current;
        // A relative link counts from the folder of the link, not the current one: /a/b/link to
        // ../c becomes /a/b/../c.
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    throw std::runtime_error(detail::SystemReason(ELOOP));
}

} // namespace tarmaq::platform
