#pragma once

#include "Registry.h"

namespace tarmaq::shell {

// Empties the sound that the browser plays on every navigation: the default value of
// "\AppEvents\Schemes\Apps\Explorer\Navigating\.Current" under the running user's own
// key (never another signed-in user's). Throws RegistryError when the user or the key
// cannot be found, opened or written.
void SilenceNavigationSound(platform::RegistryHive& hive);

} // namespace tarmaq::shell
