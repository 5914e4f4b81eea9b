/*
 * Builds addresses, escapes query values and extracts paths, each function working only from its
 * arguments.
 */
#include "Address.h"

#include "Utf8.h"

namespace tarmaq::bot {

std::u16string JoinAddress(std::u16string_view site, std::u16string_view path) {
    std::u16string address(site);
    address += path;
    return address;
}

std::u16string EncodeQueryValue(std::u16string_view text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::u16string out;
    // Escaping works on UTF-8 bytes, so one character can give several escapes: "é" is C3 A9 and
    // becomes "%C3%A9".
    for (const unsigned char byte : text::Utf16ToUtf8(text)) {
        const bool keep = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                          byte == '_' || byte == '~';
        if (keep) {
            out += char16_t(byte);
        } else {
            out += u'%';
            out += char16_t(Hex[byte >> 4]);
            out += char16_t(Hex[byte & 15]);
        }
    }
    return out;
}

std::u16string PathOf(std::u16string_view url) {
    std::size_t start = 0;
    if (const auto scheme = url.find(u"://"); scheme != std::u16string_view::npos)
        start = url.find(u'/', scheme + 3);
    // Stops here because substr throws when its start lies past the end.
    if (start == std::u16string_view::npos)
        return u"/";
    const auto end = url.find_first_of(u"?#", start);
    std::u16string path(url.substr(start, end == std::u16string_view::npos ? end : end - start));
    // Without a scheme the search starts at 0, so "?a=1" cuts to nothing and yields "/".
    return path.empty() ? u"/" : path;
}

} // namespace tarmaq::bot
