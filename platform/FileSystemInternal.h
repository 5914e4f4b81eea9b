#pragma once

// What FileSystem.cpp and the per-system files FileSystemPosix.cpp and
// FileSystemWindows.cpp share; nothing else includes it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarmaq::platform::detail {

// The text of an errno value, in the user's words (SystemErrorText).
std::string SystemReason(int error);

// The reasons ReadRegularFile gives for refusing a file.
std::string TooLarge(std::uintmax_t size, std::uintmax_t maxBytes);
inline constexpr const char* NotARegularFile = "это не обычный файл";

// A save writes to a file named as its target, this marker and "<process id>-<random>",
// and makes up a new name at most this many times when one is taken.
inline constexpr std::string_view TemporaryMarker = ".tmp-";
inline constexpr int TemporaryAttempts = 16;

// A name beside the target that no earlier run can have left.
std::filesystem::path TemporarySibling(const std::filesystem::path& target);

// Per system: the running program's process id, and whether a process with the id runs.
unsigned long OwnProcessId();
bool ProcessRunning(unsigned long pid);

} // namespace tarmaq::platform::detail
