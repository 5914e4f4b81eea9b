#include "Pages.h"

#include "Text.h"

#include <stdexcept>

namespace tarmaq::sim {

std::string U8(std::u16string_view text) {
    return bot::Utf16ToUtf8(text);
}

std::size_t Utf16Length(const std::string& utf8) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if ((c & 0xC0) != 0x80)
            n += c >= 0xF0 ? 2 : 1;
    }
    return n;
}

std::string HtmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string MenuLine(const std::string& href, const std::string& label, int count,
                     bool malformed) {
    const std::string open = "<LI><A href=\"" + href + "\" class=\"section\">" + label;
    const std::string close = U8(game::LinkClose) + "</LI>";
    if (count <= 0)
        return open + U8(game::NoCountEnd) + "</LI>";
    // The markup between the count part and "</A>": an icon and a tip span whose class
    // name takes up the rest.
    const std::string icon = "<I class=\"icon icon-arrow-right\"></I>";
    const std::string tipOpen = "<SPAN class=\"";
    const std::string tipClose = "\"></SPAN>";
    const std::size_t fixed = Utf16Length(icon) + tipOpen.size() + tipClose.size();
    const std::size_t markup = game::MarkupAfterCount - (malformed ? 1 : 0);
    if (fixed >= markup)
        throw std::logic_error("menu markup too long");
    std::string pad = "tip";
    pad.resize(markup - fixed, 'x');
    return open + " " + U8(game::CountOpen) + std::to_string(count) + U8(game::CountClose) + icon +
           tipOpen + pad + tipClose + close;
}

std::string Menu(int firmsReady, int waiting, bool malformed) {
    return "<DIV class=\"menu\"><UL>\n"
           "<LI><A href=\"." + U8(game::RunwaysPath) + "\">Взлётные полосы</A></LI>\n" +
           MenuLine("." + U8(game::ServicePath), U8(game::ServiceLabel), firmsReady, malformed) +
           "\n" +
           MenuLine("." + U8(game::DispatcherPath), U8(game::DispatcherLabel), waiting, malformed) +
           "\n" +
           "</UL></DIV>\n";
}

std::string ActionLink(const std::string& id, const std::string& target, const std::string& text) {
    return ActionLinkTo(id, "." + target, text);
}

std::string ActionLinkTo(const std::string& id, const std::string& href, const std::string& text) {
    // The target is the last attribute: the bot cuts it off at the first "\">".
    return "<P><A id=\"" + id + "\" class=\"action\" href=\"" + href + "\">" + text + "</A></P>\n";
}

std::string Message(const std::string& text) {
    return "<P class=\"message\">" + HtmlEscape(text) + "</P>\n";
}

std::string Document(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width\">"
           "<title>" + HtmlEscape(title) + "</title>"
           "<style>body{font-family:sans-serif;font-size:13px;margin:6px;background:#f4f1e8}"
           ".menu ul{list-style:none;padding:0;margin:0 0 6px}.menu li{padding:3px;"
           "border-bottom:1px solid #ccc}.message{background:#ffe;padding:4px}"
           ".action{font-weight:bold}</style></head><body>\n" +
           body + "</body></html>\n";
}

} // namespace tarmaq::sim
