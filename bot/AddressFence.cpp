#include "AddressFence.h"

namespace tarmaq::bot {

AddressFence::AddressFence(const std::vector<std::u16string>& origins) {
    // An entry that OriginOf refuses is dropped silently; with none left, Allows refuses every
    // address.
    for (const auto& origin : origins)
        if (auto normal = OriginOf(origin))
            origins_.push_back(*normal);
}

bool AddressFence::Allows(std::u16string_view url) const {
    const auto origin = OriginOf(url);
    if (!origin)
        return false;
    for (const auto& allowed : origins_)
        if (*origin == allowed)
            return true;
    return false;
}

std::optional<std::u16string> AddressFence::OriginOf(std::u16string_view url) {
    // Browsers drop or reinterpret blanks, control characters and backslashes in
    // addresses: an address holding one is not taken at all.
    for (const char16_t c : url)
        if (c <= u' ' || c == u'\\' || c == 0x7F)
            return std::nullopt;
    const auto colon = url.find(u"://");
    if (colon == std::u16string_view::npos)
        return std::nullopt;
    std::u16string scheme;
    for (const char16_t c : url.substr(0, colon))
        scheme += (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    const auto rest = url.substr(colon + 3);
    const auto authority = rest.substr(0, rest.find_first_of(u"/?#"));
    std::u16string host;
    std::u16string port = scheme == u"http" ? u"80" : u"443";
    const auto portAt = authority.rfind(u':');
    const auto hostPart =
        portAt == std::u16string_view::npos ? authority : authority.substr(0, portAt);
    if (portAt != std::u16string_view::npos) {
        port = authority.substr(portAt + 1);
        if (port.empty() || port.size() > 5)
            return std::nullopt;
        for (const char16_t c : port)
            if (c < u'0' || c > u'9')
                return std::nullopt;
        // Strips leading zeros but keeps the last digit: "0080" becomes "80", "000" becomes "0".
        // The five-digit limit applies before this, so "000080" is refused.
        port.erase(0, std::min(port.find_first_not_of(u'0'), port.size() - 1));
    }
    for (const char16_t c : hostPart) {
        const bool plain =
            (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
        if (c >= u'A' && c <= u'Z')
            host += char16_t(c + 32);
        else if (plain)
            host += c;
        else
            return std::nullopt; // a user name ("@"), an IPv6 literal, a non-ASCII name
    }
    if (host.empty())
        return std::nullopt;
    return scheme + u"://" + host + u":" + port;
}

} // namespace tarmaq::bot
