#pragma once

#include "Registry.h"

#include <string>
#include <vector>

namespace tarmaq::app {

// The user's key that the navigation sound is silenced under: the last name in the
// enumeration that contains "S-1-5-21" and not "Classes"; empty when none qualifies.
std::u16string ChooseUserKey(const std::vector<std::u16string>& names);

// Empties the sound that the browser plays on every navigation: the default value of
// the chosen user's "\AppEvents\Schemes\Apps\Explorer\Navigating\.Current". Throws
// RegistryError when the key cannot be opened or written.
void SilenceNavigationSound(platform::RegistryHive& hive);

} // namespace tarmaq::app
