#pragma once

// The three sites of the bot's unit tests: the game's own, the game as the portal hosts it,
// and the portal, with the addresses the way in goes to.

#include <string>

namespace tarmaq::test::sites {

inline const std::u16string Game = u"http://game.test";
inline const std::u16string PortalGame = u"http://portal-game.test";
inline const std::u16string Portal = u"http://portal.test";
inline const std::u16string GameLogin = Game + u"/login";
inline const std::u16string PortalLogin = Portal + u"/registration/?r=reg/loginform";
inline const std::u16string PortalEnter = Portal + u"/app/?r=app/enter&enter=90";

} // namespace tarmaq::test::sites
