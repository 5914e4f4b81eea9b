#pragma once

#include <string>
#include <string_view>

namespace tarmaq::text {

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// UTF-8 to UTF-16; each byte that does not begin a well-formed sequence (a stray
// continuation byte, an overlong form, a surrogate, a value beyond U+10FFFF, a sequence cut
// short) becomes U+FFFD and the reading goes on with the next byte.
std::u16string Utf8ToUtf16(std::string_view text);

// Whether every byte belongs to a well-formed sequence (none of those above).
bool IsValidUtf8(std::string_view text);

} // namespace tarmaq::text
