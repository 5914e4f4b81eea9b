#pragma once

#include <string>

namespace tarmaq::platform {

// Who runs the program, as one string that no other user of the machine has: on Windows
// the string form of the process token's user (its SID, the name of the user's key under
// HKEY_USERS); elsewhere the user id, written in the same shape ("S-1-5-21-1000-1000-1000-"
// and the uid), so that the registry's stand-in names its user's key by it too. Empty when
// Windows cannot tell.
std::u16string CurrentUserIdentity();

} // namespace tarmaq::platform
