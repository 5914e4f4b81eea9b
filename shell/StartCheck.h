#pragma once

#include "Settings.h"

#include <optional>

namespace tarmaq::shell {

// Why a Start cannot begin the bot on these values, where it cannot: the one check behind
// the window's "Старт", the copy without a window's start and its reading the settings
// file again. Each says it in its own words.
struct CannotStart {
    enum class Why {
        // The way in is the game's site, where a person presses "Войти": only with a window.
        GameSiteNeedsTheWindow,
        // The stored password does not open here (the values hold none).
        PasswordUnreadable,
        NoLoginOrPassword,
        // A value the Start cannot use: `unusable` names it and says why.
        UnusableSetting,
    };
    Why why;
    std::optional<UnusableSetting> unusable;
};

// withWindow: a person can press "Войти" on the game's site. passwordUnreadable: the load
// found a stored password this user cannot open; it matters while no other password is
// given. Without a window that is said even with no login; with one, a missing login is
// said first.
std::optional<CannotStart> WhyTheBotCannotStart(const SettingsValues& values, bool withWindow,
                                                bool passwordUnreadable = false);

} // namespace tarmaq::shell
