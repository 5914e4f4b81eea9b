#include "IniFile.h"

#include "FileSystem.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>

namespace tarmaq::platform {
namespace {

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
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
    return Trim(line.substr(1, close - 1));
}

bool IsComment(std::string_view line) {
    line = Trim(line);
    return !line.empty() && (line.front() == ';' || line.front() == '#');
}

// The key name of a "key=value" line, or nullopt for any other line.
std::optional<std::string_view> KeyName(std::string_view line) {
    if (IsComment(line) || SectionName(line))
        return std::nullopt;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return Trim(line.substr(0, eq));
}

std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return std::move(buffer).str();
}

} // namespace

std::optional<std::int32_t> ParseIniInteger(std::string_view text) {
    text = Trim(text);
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::uint32_t value = 0;
        const auto digits = text.substr(2);
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(),
                                               value, 16);
        if (ec != std::errc() || ptr != digits.data() + digits.size())
            return std::nullopt;
        return static_cast<std::int32_t>(value);
    }
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {
    content_ = ReadWholeFile(path_);
}

std::vector<IniFile::Line> IniFile::SplitLines() const {
    std::vector<Line> lines;
    std::size_t pos = content_.compare(0, Utf8Bom.size(), Utf8Bom) == 0 ? Utf8Bom.size() : 0;
    const std::size_t size = content_.size();
    std::size_t textBegin = pos; // a BOM belongs to no line's text
    while (pos < size) {
        const auto brk = content_.find_first_of("\r\n", pos);
        if (brk == std::string::npos) {
            lines.push_back({textBegin, size, size});
            break;
        }
        std::size_t next = brk + 1;
        if (content_[brk] == '\r' && next < size && content_[next] == '\n')
            ++next;
        lines.push_back({textBegin, brk, next});
        pos = textBegin = next;
    }
    return lines;
}

std::string_view IniFile::LineText(const Line& line) const {
    return std::string_view(content_).substr(line.begin, line.end - line.begin);
}

std::optional<std::string> IniFile::ReadString(std::string_view section,
                                               std::string_view key) const {
    bool inSection = false;
    for (const auto& line : SplitLines()) {
        const auto text = LineText(line);
        if (const auto name = SectionName(text)) {
            if (inSection)
                return std::nullopt; // the first section of that name ended without the key
            inSection = SameName(*name, section);
            continue;
        }
        if (!inSection)
            continue;
        if (const auto name = KeyName(text); name && SameName(*name, key))
            return std::string(text.substr(text.find('=') + 1));
    }
    return std::nullopt;
}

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

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void IniFile::WriteString(std::string_view section, std::string_view key,
                          std::string_view value) {
    const auto lines = SplitLines();
    // New lines take the break style of the file's first line, LF for a new file.
    std::string_view eol = "\n";
    if (!lines.empty() && lines.front().next > lines.front().end)
        eol = std::string_view(content_).substr(lines.front().end,
                                                lines.front().next - lines.front().end);
    std::string keyLine = std::string(key) + "=" + std::string(value);

    std::string updated;
    bool inSection = false;
    bool sectionSeen = false;
    std::optional<Line> insertAfter; // the section header or its last key line
    for (const auto& line : lines) {
        const auto text = LineText(line);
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
            if (SameName(*name, key)) {
                updated = content_.substr(0, line.begin) + keyLine + content_.substr(line.end);
                Save(updated);
                content_ = std::move(updated);
                return;
            }
            insertAfter = line;
        }
    }

    if (insertAfter) {
        // After the last key of the section (or its header); a last line without a break
        // gets one first.
        std::string head = content_.substr(0, insertAfter->next);
        if (insertAfter->next == insertAfter->end)
            head += eol;
        updated = head + keyLine + std::string(eol) + content_.substr(insertAfter->next);
    } else {
        updated = content_;
        if (!updated.empty() && updated.back() != '\n' && updated.back() != '\r')
            updated += eol;
        updated += "[" + std::string(section) + "]" + std::string(eol) + keyLine +
                   std::string(eol);
    }
    Save(updated);
    content_ = std::move(updated);
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void IniFile::Save(const std::string& content) const {
    try {
        WriteFileAtomically(path_, content);
    } catch (const std::exception& e) {
        throw IniError("Не удалось записать файл настроек \"" + PathToUtf8(path_) +
                       "\": " + e.what());
    }
}

} // namespace tarmaq::platform
