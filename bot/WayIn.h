#pragma once

#include <cstdint>

namespace tarmaq::bot {

// The two ways into the game: the game's own site, or the portal that opens it. None:
// neither button of the "Авторизация" tab is checked.
enum class WayIn { None, GameSite, Portal };

// The settings file keeps the way in as the radio group's item: -1 none, 0 the game's
// site, 1 the portal; any other number reads as the nearest of these.
inline WayIn WayInOfItem(std::int32_t item) {
    return item >= 1 ? WayIn::Portal : item == 0 ? WayIn::GameSite : WayIn::None;
}
inline std::int32_t ItemOfWayIn(WayIn way) {
    return way == WayIn::Portal ? 1 : way == WayIn::GameSite ? 0 : -1;
}

} // namespace tarmaq::bot
