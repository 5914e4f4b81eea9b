#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarmaq::platform {

// A settings file that could not be read or written; the text names the file and says why.
class IniError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // The message names the file; the reason alone is kept beside it.
    IniError(const std::string& message, std::string reason)
        : std::runtime_error(message), reason_(std::move(reason)) {}

    // Why the file could not be read or written, as the message ends with it; empty when
    // the message does not give it apart.
    const std::string& Reason() const { return reason_; }

private:
    std::string reason_;
};

// A line-preserving INI editor. The file is read once when the object is made; every
// change replaces the key's line in place, adds the key after the last key of its
// section, or adds the section at the end, and leaves every other byte as it was
// (comments, blank lines, foreign sections, CRLF, a BOM). A Write reaches the disk at
// once; several Set changes reach it together, as one text, at Commit. Either way the
// whole text goes to a temporary file in the same directory that is renamed over the
// old one, so a crash never leaves a torn file. Section and key names match
// case-insensitively; where a section or key stands twice, the first one counts. Where
// the directory cannot be written but the file can, the file is rewritten in place, its
// space secured first: a full disk leaves the old text whole (a crash in the very moment
// of the rewrite can still tear it).
class IniFile {
public:
    // No settings file is anywhere near this size.
    static constexpr std::uintmax_t MaxBytes = 1024 * 1024;

    // A missing file reads as empty. Throws IniError naming the file when it is there but
    // is no settings text: it cannot be read, is no regular file, is over MaxBytes, holds
    // NUL bytes or is UTF-16. A symbolic link is read and written through.
    explicit IniFile(std::filesystem::path path);

    const std::filesystem::path& Path() const { return path_; }

    // The stored text after the first "=", exactly as stored (no trimming).
    std::optional<std::string> ReadString(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback) const;
    // Signed decimal; "0x"/"0X" hexadecimal when the text is longer than two characters;
    // the fallback for anything else.
    std::int32_t ReadInteger(std::string_view section, std::string_view key,
                             std::int32_t fallback) const;
    // Through the integer rule: fallback 1 for true, 0 for false; anything but 0 is true.
    bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;

    // A change in memory only, seen by the reads, written by the next Commit. Throws
    // IniError (naming the file) when the value holds a line break; nothing changes then.
    void SetString(std::string_view section, std::string_view key, std::string_view value);
    void SetInteger(std::string_view section, std::string_view key, std::int32_t value);
    void SetBool(std::string_view section, std::string_view key, bool value);

    // Writes the text with every change made since the last Commit, once; nothing when
    // nothing changed. Throws IniError (naming the file) when it cannot be written or the
    // new text would be over MaxBytes (which no later read would take); the file is then
    // as it was, and so is the text in memory.
    void Commit();

    // A Set and a Commit.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    // The whole text as it stands on disk after the last successful write.
    const std::string& Content() const { return saved_; }

private:
    std::filesystem::path path_;
    std::string saved_;   // as on disk
    std::string content_; // with the changes not yet committed
};

// The file's name and the marker of the file beside it that a save locks: "settings.ini"
// is saved under a lock on "settings.ini.savelock".
inline constexpr std::string_view SaveLockMarker = ".savelock";

// One save of the file, whole: under an exclusive lock on the file beside it (the file
// itself where nothing can be made beside it), the file is read, `edit` changes it through
// Set (or reads it), and the new text is committed once, so that two saves, in this
// process or in two, never lose each other's keys. The lock is held from the read until
// the text is on disk. When `edit` throws, nothing is written and the exception goes on;
// an IniError is thrown as IniFile throws it. Through a symbolic link the file it points
// at is locked and written.
void EditIniFile(const std::filesystem::path& path, const std::function<void(IniFile&)>& edit);

// The same rules on a text in memory: the value of a key, and the text after a write.
std::optional<std::string> ReadIniText(std::string_view content, std::string_view section,
                                       std::string_view key);
std::string EditIniText(std::string_view content, std::string_view section, std::string_view key,
                        std::string_view value);

// Parses an integer by the settings rule above; nullopt when it is not one.
std::optional<std::int32_t> ParseIniInteger(std::string_view text);

} // namespace tarmaq::platform
