/*
 * Builds the identity from the real user id: uid 1000 gives "S-1-5-21-1000-1000-1000-1000".
 */
#include "UserIdentity.h"

#include <unistd.h>

namespace tarmaq::platform {

std::u16string CurrentUserIdentity() {
    const std::string uid = std::to_string(::getuid());
    return u"S-1-5-21-1000-1000-1000-" + std::u16string(uid.begin(), uid.end());
}

} // namespace tarmaq::platform
