/*
 * Builds the HTML of the simulated sites as strings, from figures and flags the caller passes in,
 * and keeps no state between calls. A game page goes from its section text through GameDocument,
 * which puts the menu, dialogs, title and message above it, to Document, which adds the head and
 * closes the page. Link ids, paths, actions and field names come from the constants the bot
 * shares, so both sides change together. The frame's flags spoil chosen parts: a count line one
 * character short, renamed labels or ids, links that leave the game. Only some helpers escape
 * their input, so check which before passing text from outside.
 */
#include "Pages.h"

#include "Utf8.h"

#include <stdexcept>

namespace tarmaq::sim {
namespace {

// Dialogs of every kind a page can open, and a question on leaving it.
const char* const DialogScript =
    "<SCRIPT>alert('Внимание: на сервере идут работы.');"
    "confirm('Перейти в магазин?');prompt('Ваш промокод:');"
    "window.addEventListener('beforeunload',function(e){e.preventDefault();e.returnValue='';});"
    "</SCRIPT>\n";

// An action link's id as a game that renamed its links writes it ("profitAllLink" becomes
// "profit-all-btn"): the bot's id is nowhere in it.
std::string RenamedLinkId(std::u16string_view id) {
    // An id without "AllLink" is kept whole, since find then returns npos and substr takes
    // everything: "enter" would become "enter-all-btn".
    std::string renamed = U8(id.substr(0, id.find(u"AllLink")));
    return renamed + "-all-btn";
}

// An action link of a game page, to an action on a section's page
// ("./service?action=profit"). Hostile pages send each link out of the game in another
// way: a user name trick, a script, a local file, data, another host.
std::string GameActionLink(const GamePageFrame& frame, std::u16string_view id,
                           std::u16string_view path, std::u16string_view action,
                           const std::string& text) {
    const auto& hostile = frame.hostileUrl;
    // Checked before the hostile address, so with both set the links are renamed and stay inside
    // the game.
    if (frame.renamedLinks)
        return ActionLink(RenamedLinkId(id),
                          U8(path) + "?" + U8(game::ActionKey) + "=" + U8(action), text);
    if (hostile.empty())
        return ActionLink(U8(id), U8(path) + "?" + U8(game::ActionKey) + "=" + U8(action), text);
    const auto host = hostile.substr(hostile.find("://") + 3);
    const auto href = [&]() -> std::string {
        if (id == game::ProfitAllLink)
            return ".@" + host + "/steal";
        if (id == game::AllowAllLink)
            return "javascript:location='" + hostile + "/js'";
        if (id == game::RewardAllLink)
            return "file:///etc/passwd";
        // The data holds angle brackets but no double quote, so the end of the attribute is still
        // found where ActionLinkTo puts it.
        if (id == game::FuelAllLink)
            return "data:text/html,<img src=" + hostile + "/data>";
        // The remaining links, boarding and starting, go openly to the other host.
        return hostile + "/away";
    };
    return ActionLinkTo(U8(id), href(), text);
}

// A section's label as a game that renamed it writes it: the bot's label is nowhere in it.
std::string RenamedLabel(std::u16string_view label) {
    // Knows just the two labels Menu passes: whatever is not the service label gets the second
    // text. A third counted section would need a case here.
    return label == game::ServiceLabel ? "<SPAN>Услуги</SPAN>" : "<SPAN>Транзит</SPAN>";
}

// A labelled field of a login form, on a line of its own.
std::string FormField(const std::string& label, const std::string& type, const std::string& name) {
    // Nothing is escaped here; the callers pass fixed texts and field names.
    return "<P>" + label + "<INPUT type=\"" + type + "\" name=\"" + name + "\"></P>\n";
}

// The menu, the dialogs when asked for, the title and the message above the section.
std::string GameDocument(const std::string& title, const GamePageFrame& frame,
                         const std::string& section) {
    // The script stands above the title, so its alert, confirm and prompt open while the page is
    // still being parsed. Message escapes its text, but title and section go into the body as they
    // are and must be ready markup.
    std::string body = Menu(frame.firmsReady, frame.waiting, frame.malformed, frame.renamedLabels);
    if (frame.withDialogs)
        body += DialogScript;
    body += "<H1>" + title + "</H1>\n";
    if (!frame.message.empty())
        body += Message(frame.message);
    return Document(title, body + section);
}

} // namespace

std::string U8(std::u16string_view text) {
    return text::Utf16ToUtf8(text);
}

std::size_t Utf16Length(const std::string& utf8) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // Counts lead bytes and skips continuation bytes (10xxxxxx). A lead byte from 0xF0 up
        // starts a four-byte character, which takes two UTF-16 units. A Latin letter, a Cyrillic
        // one and an emoji give 1 + 1 + 2 = 4.
        if ((c & 0xC0) != 0x80)
            n += c >= 0xF0 ? 2 : 1;
    }
    return n;
}

// One pass over the input, so an ampersand written here is not escaped again, though text that was
// already escaped would be. Single quotes stay, so the result suits text and double-quoted
// attributes only.
std::string HtmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string MenuLine(const std::string& href, const std::string& label, int count, bool malformed) {
    const std::string open = "<LI><A href=\"" + href + "\" class=\"section\">" + label;
    const std::string close = U8(game::LinkClose) + "</LI>";
    // A line without a count has no measured markup, so malformed changes nothing on it.
    if (count <= 0)
        return open + U8(game::NoCountEnd) + "</LI>";
    // The markup between the count part and "</A>": an icon and a tip span whose class
    // name takes up the rest.
    const std::string icon = "<I class=\"icon icon-arrow-right\"></I>";
    const std::string tipOpen = "<SPAN class=\"";
    const std::string tipClose = "\"></SPAN>";
    // The icon takes 37 characters, the span's opening 13 and its closing 9, so fixed is 59. If
    // MarkupAfterCount were 100, the class name would fill 41 characters, or 40 when malformed.
    // Changing the icon shifts the padding by itself.
    const std::size_t fixed = Utf16Length(icon) + tipOpen.size() + tipClose.size();
    const std::size_t markup = game::MarkupAfterCount - (malformed ? 1 : 0);
    // Needed before the subtraction below: these are unsigned, and a negative difference would
    // wrap to a huge length. Equality is refused too, so the class name has at least one
    // character.
    if (fixed >= markup)
        throw std::logic_error("menu markup too long");
    std::string pad = "tip";
    // Extends "tip" with x to the exact length, or cuts it when fewer than three characters are
    // left.
    pad.resize(markup - fixed, 'x');
    return open + " " + U8(game::CountOpen) + std::to_string(count) + U8(game::CountClose) + icon +
           tipOpen + pad + tipClose + close;
}

// Only the service and dispatcher lines carry counts; the runways line is fixed. Renaming changes
// the labels alone, so the addresses still lead to the same sections.
std::string Menu(int firmsReady, int waiting, bool malformed, bool renamed) {
    const auto line = [malformed, renamed](std::u16string_view path, std::u16string_view label,
                                           int count) {
        return MenuLine("." + U8(path), renamed ? RenamedLabel(label) : U8(label), count,
                        malformed) +
               "\n";
    };
    return "<DIV class=\"menu\"><UL>\n<LI><A href=\"." + U8(game::RunwaysPath) +
           "\">Взлётные полосы</A></LI>\n" +
           line(game::ServicePath, game::ServiceLabel, firmsReady) +
           line(game::DispatcherPath, game::DispatcherLabel, waiting) + "</UL></DIV>\n";
}

std::string ActionLink(const std::string& id, const std::string& target, const std::string& text) {
    // The target has to begin with a slash: "/service?action=profit" becomes
    // "./service?action=profit".
    return ActionLinkTo(id, "." + target, text);
}

std::string ActionLinkTo(const std::string& id, const std::string& href, const std::string& text) {
    // The target is the last attribute: the bot cuts it off at the first "\">".
    return "<P><A id=\"" + id + "\" class=\"action\" href=\"" + href + "\">" + text + "</A></P>\n";
}

// Takes plain text, not markup: anything that looks like a tag is shown literally.
std::string Message(const std::string& text) {
    return "<P class=\"message\">" + HtmlEscape(text) + "</P>\n";
}

// The title is escaped here, the body is not, so each builder of a body must escape what it did
// not write itself.
std::string Document(const std::string& title, const std::string& body) {
    const char* const head = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                             "<meta name=\"viewport\" content=\"width=device-width\">";
    const char* const style =
        "<style>body{font-family:sans-serif;font-size:13px;margin:6px;background:#f4f1e8}"
        ".menu ul{list-style:none;padding:0;margin:0 0 6px}.menu li{padding:3px;"
        "border-bottom:1px solid #ccc}.message{background:#ffe;padding:4px}"
        ".action{font-weight:bold}</style>";
    // The parentheses are needed: head and "<title>" are both character pointers and cannot be
    // added, so a std::string has to be formed first.
    return head + ("<title>" + HtmlEscape(title) + "</title>") + style + "</head><body>\n" + body +
           "</body></html>\n";
}

std::string NotFoundPage() {
    return Document("Не найдено", "<P>Страница не найдена.</P>\n");
}

std::string ServerErrorPage() {
    return Document("Ошибка", "<P>Внутренняя ошибка сервера.</P>\n");
}

std::string StatusPage(const std::string& status) {
    return Document("Ошибка " + status, "<P>Ошибка " + status + ".</P>\n");
}

std::string GameLoginPage(bool refused) {
    std::string body = "<H1>Аэропорт</H1>\n";
    if (refused)
        body += Message("Неверный логин или пароль.");
    // The address and field names come from the shared constants; whatever reads the posted form
    // must look for the same names.
    body += "<FORM method=\"post\" action=\"." + U8(game::LoginPath) + "\">\n";
    body += FormField("Логин: ", "text", U8(game::GameLoginField));
    body += FormField("Пароль: ", "password", U8(game::PasswordField));
    body += "<P><INPUT type=\"submit\" id=\"enter\" value=\"Войти\"></P>\n</FORM>\n";
    return Document("Аэропорт — вход", body);
}

std::string PortalLoginPage(bool refused) {
    std::string body = "<H1>Вход на портал</H1>\n";
    if (refused)
        body += "<P class=\"error\">Неверный логин или пароль.</P>\n";
    // Posts back to the directory the page was served from. The login field has another name than
    // on the game's form, while the password field's name is shared.
    body += "<FORM method=\"post\" action=\"./\">\n";
    body += FormField("E-mail или логин: ", "text", U8(game::PortalLoginField));
    body += FormField("Пароль: ", "password", U8(game::PasswordField));
    body += "<P><INPUT type=\"submit\" value=\"Войти\"></P>\n</FORM>\n";
    // The bot tells the portal's login page by its title.
    return Document(U8(game::PortalLoginTitleMark) + " на портал", body);
}

std::string ProfileRefusedPage() {
    // Keeps the login page's title, so the bot recognises a refused profile request just as it
    // does the login page.
    return PortalLoginPage(true);
}

std::string ProfilePage(const std::string& login, bool extras) {
    // Both the picture and the console message would carry the page's address, which holds
    // the password.
    const std::string more =
        extras ? "<P><IMG src=\"./img/avatar.png\" alt=\"\"></P>\n"
                 "<SCRIPT>console.log('profile page ' + location.href);</SCRIPT>\n"
               : "";
    return Document("Моя страница",
                    "<H1>" + HtmlEscape(login) + "</H1>\n<P>Добро пожаловать.</P>\n" + more);
}

// The sentence, the link and the menu count all come from the same figure, so they agree: at zero
// there is no link and the menu line has no count.
std::string ServicePage(const GamePageFrame& frame) {
    std::string section =
        "<P>Фирм с готовой прибылью: " + std::to_string(frame.firmsReady) + ".</P>\n";
    if (frame.firmsReady > 0)
        section += GameActionLink(frame, game::ProfitAllLink, game::ServicePath, game::ProfitAction,
                                  U8(game::ProfitAllCaption));
    return GameDocument("Сервис", frame, section);
}

std::string DispatcherPage(const GamePageFrame& frame) {
    std::string section = "<P>Ожидают посадки: " + std::to_string(frame.waiting) + ".</P>\n";
    if (frame.waiting > 0)
        section += GameActionLink(frame, game::AllowAllLink, game::DispatcherPath,
                                  game::AllowAction, U8(game::AllowAllCaption));
    return GameDocument("Диспетчерская", frame, section);
}

// Each figure counts aircraft waiting for their next step, and the links follow the order of the
// steps. With rewarded 2, fueled 0 and boarded 1 the page offers fuelling and starting, but not
// boarding. Landing aircraft are only reported.
std::string RunwaysPage(const GamePageFrame& frame, const RunwaysFigures& runways) {
    std::string section = "<P>Садятся: " + std::to_string(runways.landing) +
                          ". На земле: " + std::to_string(runways.landed) +
                          ". К заправке: " + std::to_string(runways.rewarded) +
                          ". К посадке пассажиров: " + std::to_string(runways.fueled) +
                          ". К вылету: " + std::to_string(runways.boarded) + ".</P>\n";
    // Depends on the caller's flag, not on landed, so the page can show aircraft on the ground
    // without offering the reward.
    if (runways.rewardOffered)
        section += GameActionLink(frame, game::RewardAllLink, game::RunwaysPath, game::RewardAction,
                                  U8(game::RewardAllCaption));
    if (runways.rewarded > 0)
        section += GameActionLink(frame, game::FuelAllLink, game::RunwaysPath, game::FuelAction,
                                  U8(game::FuelAllCaption));
    if (runways.fueled > 0)
        section += GameActionLink(frame, game::BoardAllLink, game::RunwaysPath, game::BoardAction,
                                  U8(game::BoardAllCaption));
    if (runways.boarded > 0)
        section += GameActionLink(frame, game::StartAllLink, game::RunwaysPath, game::StartAction,
                                  U8(game::StartAllCaption));
    return GameDocument("Взлётные полосы", frame, section);
}

} // namespace tarmaq::sim
