#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace tarmaq::platform {

// The files the program makes beside the settings are the user's alone: readable and
// writable by their owner only (0600), folders 0700, whatever the umask. On Windows a file
// keeps the rights its folder gives it (in the user's profile, the user's own).

// Makes the file when it is missing and sets it to 0600 (an existing one too). Returns
// false when the system refused; the caller's own open then says why.
bool MakePrivateFile(const std::filesystem::path& file);
// Sets an existing file or folder to 0600 or 0700; nothing when there is none.
void KeepPrivate(const std::filesystem::path& path);
// Appends the text to the file, made 0600 when it is missing; false when it cannot.
bool AppendToPrivateFile(const std::filesystem::path& file, std::string_view text);

// The running user's own folder for the program's sockets and spare locks. It depends on
// the user only, never on the environment (a service and a shell from su, sudo or cron
// find the same one): "<home>/.cache/tarmaq-bot/run", the home being the one the user
// database gives. Where that home cannot be used (none, not there, not the user's to
// write) or a socket's path in it would be too long for the system, "/tmp/tarmaq-bot-<uid>".
// On Windows, in the user's temporary folder.
std::filesystem::path UserRuntimeFolder();
#ifndef _WIN32
// The same for the given home folder (empty: none known).
std::filesystem::path UserRuntimeFolderIn(const std::filesystem::path& home);
#endif
// The longest name the program gives a file in that folder: "tarmaq-bot-<24 hex>.socket".
inline constexpr std::size_t LongestRuntimeName = 42;
// Makes the folder (0700), and those above it that are missing (0700 too), when it is
// missing. Throws std::runtime_error saying why it cannot be used (see CheckPrivateFolder).
void ClaimPrivateFolder(const std::filesystem::path& folder);
// Throws std::runtime_error, in the user's words, unless the folder is the user's alone:
// a folder and no link to one, owned by the running user, with no rights for anyone else
// (another local user must not be able to plant it or what is in it).
void CheckPrivateFolder(const std::filesystem::path& folder);

} // namespace tarmaq::platform
