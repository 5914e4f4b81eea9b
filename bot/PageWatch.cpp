/*
 * Decides when a marker absent from the game's pages is worth reporting, and words that report. A
 * miss adds or updates the marker's entry and a find erases it, so no entry means no open miss.
 * Missing and Found only return whether to speak; the caller does the speaking.
 */
#include "PageWatch.h"

#include "GamePages.h"

#include <algorithm>

namespace tarmaq::bot {

std::u16string PageChangedText(std::u16string_view path, std::u16string_view marker) {
    std::u16string text = u"Страница игры не такая, как ожидалось: на ";
    text += path;
    // A link by the caption the player sees, its id beside it for whoever reads the copy.
    if (const auto caption = game::ActionLinkCaption(marker); !caption.empty()) {
        text += u" нет ссылки «";
        text += caption;
        text += u"» (";
        text += marker;
        return text + u").";
    }
    text += u" нет «";
    text += marker;
    return text + u"».";
}

bool PageWatch::Missing(std::u16string_view marker) {
    auto it = misses_.find(marker);
    if (it == misses_.end())
        it = misses_.emplace(std::u16string(marker), Miss{}).first;
    Miss& miss = it->second;
    if (miss.cycles > 0 && miss.lastCycle == cycle_)
        return false; // looked for again within the same cycle
    miss.lastCycle = cycle_;
    ++miss.cycles;
    // Missed in cycles 4, 5 and 6, a marker returns false, true, false.
    if (miss.cycles < 2 || miss.said)
        return false;
    miss.said = true;
    return true;
}

bool PageWatch::Found(std::u16string_view marker) {
    const auto it = misses_.find(marker);
    if (it == misses_.end())
        return false;
    const bool wasSaid = it->second.said;
    // Erase before asking AnySaid, or this marker's own flag would make the result false.
    misses_.erase(it);
    return wasSaid && !AnySaid();
}

bool PageWatch::AnySaid() const {
    return std::any_of(misses_.begin(), misses_.end(),
                       [](const auto& entry) { return entry.second.said; });
}

} // namespace tarmaq::bot
