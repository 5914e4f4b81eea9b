#pragma once

#include <string>
#include <string_view>

namespace tarmaq::bot {

// The character references of an attribute value as the page's serialiser writes them
// ("&amp;", "&lt;", "&gt;", "&quot;", "&#39;", "&#NN;", "&#xHH;") turned back into their
// characters; anything else stays as it stands.
std::u16string DecodeCharacterReferences(std::u16string_view text);

} // namespace tarmaq::bot
