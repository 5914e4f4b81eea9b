// libFuzzer target: the decoder of character references in link targets on any text.
#include "CharacterReferences.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tarmaq::bot;

namespace {

// The text as the page's serialiser writes an attribute value: the five characters that
// need it as references, the rest as they are.
std::u16string Escape(std::u16string_view text) {
    std::u16string out;
    for (const char16_t c : text) {
        switch (c) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        case u'"':
            out += u"&quot;";
            break;
        case u'\'':
            out += u"&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Two bytes a code unit, so that lone surrogates and any unit reach the decoder.
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    const std::u16string decoded = DecodeCharacterReferences(text);
    if (decoded.size() > text.size())
        std::abort(); // a reference is never shorter than what it stands for
    if (text.find(u'&') == std::u16string::npos && decoded != text)
        std::abort(); // without a reference nothing changes
    if (DecodeCharacterReferences(Escape(text)) != text)
        std::abort(); // what the serialiser wrote comes back as it was
    if (DecodeCharacterReferences(Escape(decoded)) != decoded)
        std::abort();
    return 0;
}
