/*
 * Picks one user's key from the names at the hive's root and blanks the default sound value
 * beneath it; a key that does not open ends in an exception.
 */
#include "NavigationSound.h"

#include "Text.h"

namespace tarmaq::app {

// A later match overwrites an earlier one: of S-1-5-21-1, S-1-5-21-2 and S-1-5-21-2_Classes, the
// second is returned.
std::u16string ChooseUserKey(const std::vector<std::u16string>& names) {
    std::u16string choice;
    for (const auto& name : names)
        if (name.find(u"S-1-5-21") != std::u16string::npos &&
            name.find(u"Classes") == std::u16string::npos)
            choice = name;
    return choice;
}

void SilenceNavigationSound(platform::RegistryHive& hive) {
    std::vector<std::u16string> names;
    if (auto root = hive.OpenForListing(u""))
        names = root->SubkeyNames();
    const std::u16string path =
        ChooseUserKey(names) + u"\\AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current";
    auto key = hive.OpenForWriting(path);
    if (!key)
        throw platform::RegistryError("Не удалось открыть раздел реестра HKEY_USERS\\" +
                                      bot::Utf16ToUtf8(path) +
                                      ": звук перехода по ссылкам не отключён");
    key->SetDefaultString(u"");
}

} // namespace tarmaq::app
