#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarmaq::platform {

// The path as UTF-8 text, for messages.
std::string PathToUtf8(const std::filesystem::path& path);

// The whole content of a regular file of at most `maxBytes`; nullopt when there is no
// file (or only a symbolic link to nothing) at the path. Throws std::runtime_error saying
// what is wrong (the operating system's reason, a folder, not a regular file, too large).
std::optional<std::string> ReadRegularFile(const std::filesystem::path& path,
                                           std::uintmax_t maxBytes);

// The file a path stands for once its symbolic links are followed (the path itself when
// it is none); a link to nothing gives the path it points at. Throws std::runtime_error
// for links that go round in a circle.
std::filesystem::path FollowLinks(const std::filesystem::path& path);

// Replaces the target's content. Through a symbolic link the file it points at is
// written. Normally the content goes to a new temporary file beside the target, reaches
// the disk, is renamed over the target and the directory is synced, so the target always
// holds either the old or the new content. When no file can be made in that directory
// but the target exists and can be written, the target is rewritten in place instead
// (a crash in that moment can leave it torn). Throws std::runtime_error with the
// operating system's reason on failure.
void ReplaceFileContent(const std::filesystem::path& target, std::string_view content);

// Removes what a program that ended mid-write left beside the target: files named as the
// target's name, the marker and "<process id>-..." whose process is no longer running.
void RemoveLeftovers(const std::filesystem::path& target, std::string_view marker);

// Whether a new file could be created in the directory right now.
bool IsDirectoryWritable(const std::filesystem::path& dir);

// The full path of the running executable.
std::filesystem::path ExecutablePath();

// The per-user directories: configuration and data (XDG on Linux, APPDATA on Windows).
std::filesystem::path UserConfigDir();
std::filesystem::path UserDataDir();

// Creates the directory (and its parents) readable by the current user only. Throws
// std::runtime_error naming the directory and the system's reason.
void CreatePrivateDirectory(const std::filesystem::path& dir);

} // namespace tarmaq::platform
