#include "Registry.h"
#include "UserIdentity.h"

namespace tarmaq::platform {

RegistryHive& SystemHive() {
    // No registry here: a hive shaped like a desktop's, with the current user's sound
    // scheme, so that the Start command's steps run through unchanged.
    static MemoryHive hive = [] {
        MemoryHive h;
        const std::u16string user = CurrentUserIdentity();
        h.AddKey(u".DEFAULT");
        h.AddKey(u"S-1-5-18");
        h.AddKey(u"S-1-5-19");
        h.AddKey(u"S-1-5-20");
        h.AddKey(user + u"\\AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current",
                 u"C:\\Windows\\Media\\Windows Navigation Start.wav");
        h.AddKey(user + u"_Classes");
        h.SetCurrentUser(user);
        return h;
    }();
    return hive;
}

} // namespace tarmaq::platform
