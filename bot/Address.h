#pragma once

#include <string>
#include <string_view>

namespace tarmaq::bot {

// An address made of its parts: a site (scheme and host, no trailing slash) and a path.
std::u16string JoinAddress(std::u16string_view site, std::u16string_view path);

// Percent-encodes a text as a URL query value (UTF-8); ASCII letters, digits and
// "-._~" stay as they are.
std::u16string EncodeQueryValue(std::u16string_view text);

// The path of an address, without its query or fragment: "/runways" for
// "http://host:8480/runways?action=award"; "/" when it has none.
std::u16string PathOf(std::u16string_view url);

} // namespace tarmaq::bot
