#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tarmaq::bot {

// What the bot says when it cannot work, as the status line, the log and the journal say it.
inline constexpr std::u16string_view LoginRefusedText =
    u"Неверный логин или пароль. Бот остановлен.";
inline constexpr std::u16string_view PagesAsExpectedText =
    u"Страницы игры снова такие, как ожидалось.";
// "Страница игры не такая, как ожидалось: на /runways нет «Сервис».", and for a link
// "…: на /dispatcher нет ссылки «Принять все» (allowAllLink)."
std::u16string PageChangedText(std::u16string_view path, std::u16string_view marker);

// Which of the fixed points the bot relies on (a section's name on the cycle's first page,
// the collect and accept links after a count was enough) the game's pages have lacked. A
// point missed once may be a page the game changed for a moment; missed in two cycles with
// no find between, the game's pages have changed, and that is said once until it is found
// again.
class PageWatch {
public:
    // A cycle begins: a point missed again from now on counts as missed in another cycle.
    void NewCycle() { ++cycle_; }
    // The point was looked for and is not there. True when that is to be said now: missed
    // in a second cycle, and not said yet.
    bool Missing(std::u16string_view marker);
    // The point is there. True when it had been said missing and no other point said
    // missing is still missing: the pages are as the bot expects again.
    bool Found(std::u16string_view marker);
    // Whether a missing point has been said and is still missing.
    bool AnySaid() const;

private:
    struct Miss {
        unsigned lastCycle = 0;
        int cycles = 0; // cycles in which it was missed, with no find between
        bool said = false;
    };
    std::map<std::u16string, Miss, std::less<>> misses_;
    unsigned cycle_ = 1;
};

} // namespace tarmaq::bot
