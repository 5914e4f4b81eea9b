#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarmaq::platform {

// The path as UTF-8 text, for messages.
std::string PathToUtf8(const std::filesystem::path& path);

// Writes the whole content to a temporary file beside the target, flushes it to disk and
// renames it over the target, so the target always holds either the old or the new
// content. Throws std::runtime_error with the operating system's reason on failure.
void WriteFileAtomically(const std::filesystem::path& target, std::string_view content);

// Whether a new file could be created in the directory right now.
bool IsDirectoryWritable(const std::filesystem::path& dir);

// The full path of the running executable.
std::filesystem::path ExecutablePath();

// The per-user directories: configuration and data (XDG on Linux, APPDATA on Windows).
std::filesystem::path UserConfigDir();
std::filesystem::path UserDataDir();

// Creates the directory (and its parents) readable by the current user only.
void CreatePrivateDirectory(const std::filesystem::path& dir);

} // namespace tarmaq::platform
