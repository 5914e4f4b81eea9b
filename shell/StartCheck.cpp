/*
 * Gives the first reason that keeps a Start from going ahead, or none; the order of the tests
 * decides which one is told when several apply.
 */
#include "StartCheck.h"

#include "WayIn.h"

namespace tarmaq::shell {

std::optional<CannotStart> WhyTheBotCannotStart(const SettingsValues& values, bool withWindow,
                                                bool passwordUnreadable) {
    using Why = CannotStart::Why;
    if (!withWindow && bot::WayInOfItem(values.type) != bot::WayIn::Portal)
        return CannotStart{Why::GameSiteNeedsTheWindow, std::nullopt};
    // An empty password would also fail the next test, which could not say why it is empty.
    if (passwordUnreadable && values.pass.empty() && (!withWindow || !values.login.empty()))
        return CannotStart{Why::PasswordUnreadable, std::nullopt};
    if (values.login.empty() || values.pass.empty())
        return CannotStart{Why::NoLoginOrPassword, std::nullopt};
    if (auto unusable = FirstUnusableSetting(values))
        return CannotStart{Why::UnusableSetting, std::move(unusable)};
    return std::nullopt;
}

} // namespace tarmaq::shell
