/*
 * Blanks the default value of one key under the current user's part of the hive, and turns a
 * missing user or key into a RegistryError.
 */
#include "NavigationSound.h"

#include "Utf8.h"

namespace tarmaq::shell {

void SilenceNavigationSound(platform::RegistryHive& hive) {
    const std::u16string user = hive.CurrentUserKeyName();
    // An empty name would leave a path starting with a backslash, under no user.
    if (user.empty())
        throw platform::RegistryError("Не удалось узнать раздел реестра текущего пользователя: "
                                      "звук перехода по ссылкам не отключён");
    const std::u16string path =
        user + u"\\AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current";
    auto key = hive.OpenForWriting(path);
    if (!key)
        throw platform::RegistryError("Не удалось открыть раздел реестра HKEY_USERS\\" +
                                      text::Utf16ToUtf8(path) +
                                      ": звук перехода по ссылкам не отключён");
    key->SetDefaultString(u"");
}

} // namespace tarmaq::shell
