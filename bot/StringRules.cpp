#include "StringRules.h"

#include "TextSearch.h"

namespace tarmaq::bot {

std::u16string Cut(std::u16string_view text, std::int64_t start, std::int64_t count) {
    if (start < 1)
        start = 1;
    if (count < 1 || start > std::int64_t(text.size()))
        return {};
    return std::u16string(text.substr(std::size_t(start - 1), std::size_t(count)));
}

std::u16string ReplaceEvery(std::u16string_view text, std::u16string_view from,
                            std::u16string_view to) {
    if (from.empty())
        return std::u16string(text);
    std::u16string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const auto at = FindText(text, from, pos);
        if (at == std::u16string_view::npos)
            break;
        out.append(text.substr(pos, at - pos));
        out.append(to);
        pos = at + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

} // namespace tarmaq::bot
