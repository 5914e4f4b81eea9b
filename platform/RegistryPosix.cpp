#include "Registry.h"

#include <string>
#include <unistd.h>

namespace tarmaq::platform {

RegistryHive& SystemHive() {
    // No registry here: a hive shaped like a desktop's, with the current user's sound
    // scheme, so that the Start command's steps run through unchanged.
    static MemoryHive hive = [] {
        MemoryHive h;
        const std::string uid = std::to_string(::getuid());
        const std::u16string user = u"S-1-5-21-1000-1000-1000-" + std::u16string(uid.begin(), uid.end());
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
