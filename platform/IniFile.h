#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarmaq::platform {

// A settings file that could not be read or written; the text names the file and says why.
class IniError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A line-preserving INI editor. The file is read once when the object is made; every
// write replaces the key's line in place, adds the key after the last key of its
// section, or adds the section at the end, and leaves every other byte as it was
// (comments, blank lines, foreign sections, CRLF, a BOM). Each write reaches the disk at
// once through a temporary file in the same directory and a rename, so a crash never
// leaves a torn file. Section and key names match case-insensitively; where a section
// or key stands twice, the first one counts. Where the directory cannot be written but
// the file can, the file is rewritten in place (not crash-safe in that one case).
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

    // Throws IniError (naming the file) when the file cannot be written or the value holds
    // a line break; the content in memory then stays as it was on disk.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    // The whole text as it stands on disk after the last successful write.
    const std::string& Content() const { return content_; }

private:
    void Save(const std::string& content) const;

    std::filesystem::path path_;
    std::string content_;
};

// The same rules on a text in memory: the value of a key, and the text after a write.
std::optional<std::string> ReadIniText(std::string_view content, std::string_view section,
                                       std::string_view key);
std::string EditIniText(std::string_view content, std::string_view section,
                        std::string_view key, std::string_view value);

// Parses an integer by the settings rule above; nullopt when it is not one.
std::optional<std::int32_t> ParseIniInteger(std::string_view text);

} // namespace tarmaq::platform
