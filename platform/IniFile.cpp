/*
 * Reads and changes single keys of INI text by byte offsets, copying everything outside the
 * touched line through unchanged. SplitLines cuts the text into lines, SectionName and KeyName
 * classify them, and ReadIniText and EditIniText walk the result under the same rule that the
 * first matching section counts. IniFile holds two copies of the text, the one last known to be on
 * disk and the edited one; the setters change the second, and Commit writes it out and makes the
 * two equal. EditIniFile puts load, edit and Commit under one lock, which an IniFile used by
 * itself does not take.
 */
#include "IniFile.h"

#include "FileLock.h"
#include "FileSystem.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace tarmaq::platform {
namespace {

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

// The result is a view into the caller's text, so it must not outlive it. Text of blanks alone
// comes back empty.
std::string_view Trim(std::string_view s) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Only ASCII letters are folded; other bytes, such as those of Cyrillic names in UTF-8, must match
// exactly. The size test comes first because std::equal reads as many characters of b as a has.
bool SameName(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// "[name]" with blanks allowed around it; the name is what stands inside the brackets.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    const auto close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    // The bracket stands at 0, so close is at least 1 and the length cannot wrap. In "[ Main ]"
    // close is 7 and the six characters between trim to "Main"; whatever follows the bracket is
    // ignored.
    return Trim(line.substr(1, close - 1));
}

bool IsComment(std::string_view line) {
    line = Trim(line);
    return !line.empty() && (line.front() == ';' || line.front() == '#');
}

// The key name of a "key=value" line, or nullopt for any other line.
std::optional<std::string_view> KeyName(std::string_view line) {
    // Tested before the search for "=", or ";a=1" would count as a key ";a" and "[a=b]" as a key
    // "[a".
    if (IsComment(line) || SectionName(line))
        return std::nullopt;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return Trim(line.substr(0, eq));
}

IniError FileError(const char* what, const std::filesystem::path& path, const std::string& reason) {
    return IniError(std::string(what) + " \"" + PathToUtf8(path) + "\": " + reason, reason);
}

// The file's text, refusing what no settings file can be: a file that is there but cannot
// be read is never taken for an empty one, so that nothing is written over it.
std::string ReadSettingsText(const std::filesystem::path& path) {
    constexpr const char* what = "Не удалось прочитать файл настроек";
    std::string content;
    try {
        content = ReadRegularFile(path, IniFile::MaxBytes).value_or(std::string());
    } catch (const std::exception& e) {
        throw IniError(FileError(what, path, e.what()));
    }
    // The byte order marks of UTF-16, tested before the NUL bytes: such a file is usually full of
    // those too, and this message tells the user more.
    if (content.rfind("\xFF\xFE", 0) == 0 || content.rfind("\xFE\xFF", 0) == 0)
        throw IniError(FileError(what, path, "файл в кодировке UTF-16; сохраните его в UTF-8"));
    if (content.find('\0') != std::string::npos)
        throw IniError(FileError(what, path, "в файле есть нулевые байты, это не текст"));
    return content;
}

} // namespace

std::optional<std::int32_t> ParseIniInteger(std::string_view text) {
    text = Trim(text);
    // A bare "0x" goes on to the decimal branch, which stops at the "x" and gives nullopt.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // Parsed unsigned so that all 32 bits can be written: "0xFFFFFFFF" fits and becomes -1 in
        // the cast, while "0x100000000" is out of range and gives nullopt.
        std::uint32_t value = 0;
        const auto digits = text.substr(2);
        const auto [ptr, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        if (ec != std::errc() || ptr != digits.data() + digits.size())
            return std::nullopt;
        return static_cast<std::int32_t>(value);
    }
    // std::from_chars accepts a leading minus but no plus.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // The whole text must be used up, so "12abc" is refused rather than read as 12; 2147483648
    // fails through ec.
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

namespace {

// Offsets into the content, with begin <= end <= next. The last two are equal only for a final
// line without a break, which EditIniText relies on.
struct Line {
    std::size_t begin; // first byte of the line's text
    std::size_t end;   // one past the last byte before the line break
    std::size_t next;  // first byte of the following line
};

std::vector<Line> SplitLines(std::string_view content) {
    std::vector<Line> lines;
    // The first line starts after the BOM, so a header there is still recognised; edits copy from
    // offset 0 and so keep the mark.
    std::size_t pos = content.compare(0, Utf8Bom.size(), Utf8Bom) == 0 ? Utf8Bom.size() : 0;
    const std::size_t size = content.size();
    while (pos < size) {
        const auto brk = content.find_first_of("\r\n", pos);
        if (brk == std::string_view::npos) {
            lines.push_back({pos, size, size});
            break;
        }
        std::size_t next = brk + 1;
        // CR LF is one break, a lone CR or LF is one as well. "a\r\nb" gives {0, 1, 3} and {3, 4,
        // 4}; a break at the very end adds no empty line.
        if (content[brk] == '\r' && next < size && content[next] == '\n')
            ++next;
        lines.push_back({pos, brk, next});
        pos = next;
    }
    return lines;
}

std::string_view LineText(std::string_view content, const Line& line) {
    return content.substr(line.begin, line.end - line.begin);
}

} // namespace

std::optional<std::string> ReadIniText(std::string_view content, std::string_view section,
                                       std::string_view key) {
    bool inSection = false;
    for (const auto& line : SplitLines(content)) {
        const auto text = LineText(content, line);
        if (const auto name = SectionName(text)) {
            if (inSection)
                return std::nullopt; // the first section of that name ended without the key
            inSection = SameName(*name, section);
            continue;
        }
        if (!inSection)
            continue;
        // KeyName has already found an "=", so find cannot fail here. Only the first one splits
        // the line: "k=a=b" gives "a=b".
        if (const auto name = KeyName(text); name && SameName(*name, key))
            return std::string(text.substr(text.find('=') + 1));
    }
    return std::nullopt;
}

// Replaces the key's line if the first matching section has one; otherwise remembers where that
// section's keys end and inserts there, or appends a new section. Empty content gives
// "[s]\nk=v\n".
std::string EditIniText(std::string_view content, std::string_view section, std::string_view key,
                        std::string_view value) {
    const auto lines = SplitLines(content);
    // New lines take the break style of the file's first line, LF for a new file.
    std::string_view eol = "\n";
    if (!lines.empty() && lines.front().next > lines.front().end)
        eol = content.substr(lines.front().end, lines.front().next - lines.front().end);
    const std::string keyLine = std::string(key) + "=" + std::string(value);

    bool inSection = false;
    bool sectionSeen = false;
    std::optional<Line> insertAfter; // the section header or its last key line
    for (const auto& line : lines) {
        const auto text = LineText(content, line);
        if (const auto name = SectionName(text)) {
            if (inSection)
                break;
            inSection = !sectionSeen && SameName(*name, section);
            if (inSection) {
                sectionSeen = true;
                insertAfter = line;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (const auto name = KeyName(text)) {
            // The line is rebuilt in the caller's spelling of the key, without its old
            // indentation. Its break lies from line.end on and is kept.
            if (SameName(*name, key))
                return std::string(content.substr(0, line.begin)) + keyLine +
                       std::string(content.substr(line.end));
            // Comments and blank lines do not move this point, so a new key lands above those that
            // trail the section.
            insertAfter = line;
        }
    }

    std::string updated;
    if (insertAfter) {
        // After the last key of the section (or its header); a last line without a break
        // gets one first.
        updated = content.substr(0, insertAfter->next);
        // Setting b=2 in "[s]\na=1" finds the last key at {4, 7, 7}: without this break the result
        // would hold "a=1b=2" on one line.
        if (insertAfter->next == insertAfter->end)
            updated += eol;
        updated += keyLine;
        updated += eol;
        updated += content.substr(insertAfter->next);
    } else {
        updated = content;
        if (!updated.empty() && updated.back() != '\n' && updated.back() != '\r')
            updated += eol;
        updated += "[" + std::string(section) + "]" + std::string(eol) + keyLine + std::string(eol);
    }
    return updated;
}

// Members are initialised in the order the class declares them: path_ must come before saved_,
// which is read through it, and saved_ before content_, which copies it.
IniFile::IniFile(std::filesystem::path path)
    : path_(std::move(path)), saved_(ReadSettingsText(path_)), content_(saved_) {}

std::optional<std::string> IniFile::ReadString(std::string_view section,
                                               std::string_view key) const {
    return ReadIniText(content_, section, key);
}

// The fallback stands in only for an absent key; a key stored with nothing after "=" gives an
// empty string.
std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
    auto value = ReadString(section, key);
    return value ? std::move(*value) : std::string(fallback);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t fallback) const {
    const auto text = ReadString(section, key);
    if (!text)
        return fallback;
    return ParseIniInteger(*text).value_or(fallback);
}

// A word such as "yes" is no integer, so it gives the fallback, not true.
bool IniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void IniFile::SetString(std::string_view section, std::string_view key, std::string_view value) {
    // A line break would end the value and start lines of its own.
    if (value.find_first_of("\r\n") != std::string_view::npos)
        throw IniError(FileError("Не удалось записать файл настроек", path_,
                                 "значение " + std::string(key) + " содержит перевод строки"));
    content_ = EditIniText(content_, section, key, value);
}

void IniFile::SetInteger(std::string_view section, std::string_view key, std::int32_t value) {
    SetString(section, key, std::to_string(value));
}

void IniFile::SetBool(std::string_view section, std::string_view key, bool value) {
    SetString(section, key, value ? "1" : "0");
}

void IniFile::Commit() {
    if (content_ == saved_)
        return;
    constexpr const char* what = "Не удалось записать файл настроек";
    if (content_.size() > MaxBytes) {
        const auto tooLarge = FileError(what, path_,
                                        "файл стал бы больше " + std::to_string(MaxBytes) +
                                            " байт, а такой программа не читает");
        // Drops every change since the last Commit, not just the one that made the text too large.
        content_ = saved_;
        throw IniError(tooLarge);
    }
    try {
        ReplaceFileContent(path_, content_);
    } catch (const std::exception& e) {
        content_ = saved_;
        throw IniError(FileError(what, path_, e.what()));
    }
    // Reached only after a successful write, so saved_ never runs ahead of the disk.
    saved_ = content_;
}

// The Commit also carries out earlier Set changes still pending, and a failure discards them along
// with this one.
void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    SetString(section, key, value);
    Commit();
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void EditIniFile(const std::filesystem::path& path, const std::function<void(IniFile&)>& edit) {
    std::filesystem::path target;
    try {
        // The lock is named after the link's target, so saves through the link and through the
        // real path meet at the same lock.
        target = FollowLinks(path);
    } catch (const std::exception& e) {
        throw IniError(FileError("Не удалось прочитать файл настроек", path, e.what()));
    }
    auto lockFile = target;
    lockFile += std::string(SaveLockMarker);
    std::optional<FileLock> lock;
    try {
        lock.emplace(lockFile);
    } catch (const std::exception& e) {
        // Nothing can be made beside the file (a folder only the file in it can be
        // written): it is rewritten in place, and its own lock serves as well. Anything
        // else in the lock's place (a dangling link, a folder, another user's file) is
        // said as it is: locking the file instead would let a save slip past another's.
        std::error_code ec;
        // Built from the first failure, which is the one reported even if locking the file itself
        // fails too.
        const auto cannot = FileError("Не удалось записать файл настроек", path,
                                      "файл блокировки \"" + PathToUtf8(lockFile) +
                                          "\" нельзя открыть или создать: " + e.what());
        // A bare file name has no parent path, so the current directory is tested. With ec, a
        // target that is missing or cannot be examined counts as not regular instead of throwing.
        if (IsDirectoryWritable(target.has_parent_path() ? target.parent_path() : ".") ||
            !std::filesystem::is_regular_file(target, ec))
            throw IniError(cannot);
        try {
            lock.emplace(target);
        } catch (const std::exception&) {
            throw IniError(cannot);
        }
    }
    // Must stay below the locking: text read earlier could already be outdated, and the Commit
    // would undo another save's keys.
    IniFile ini(path);
    edit(ini);
    ini.Commit();
}

} // namespace tarmaq::platform
