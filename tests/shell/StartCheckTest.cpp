/*
 * Checks which reason WhyTheBotCannotStart gives for a set of settings, or that it gives none.
 * Each row of the table pairs the values and two flags, a window or none and an unreadable
 * password or not, with the expected answer. Rows with several things wrong at once fix the order
 * of the questions, since only one reason comes back.
 */
#include "StartCheck.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tarmaq::shell;
using Why = CannotStart::Why;

namespace {

// The default pause is one the check accepts, so a row that leaves it out can be refused only for
// its type, login, password or flags.
SettingsValues Values(std::int32_t type, const char* login, const char* pass,
                      const char* pause = "7") {
    SettingsValues values;
    values.type = type;
    values.login = login;
    values.pass = pass;
    values.mainPause = pause;
    return values;
}

} // namespace

// The window's "Старт", the copy without a window and its reload ask the same question;
// only a window lets the game's site in, and what is said first depends on where.
TEST(StartCheck, WhatKeepsTheBotFromStartingAndInWhichOrder) {
    constexpr std::int32_t GameSite = 0, Portal = 1, NoWay = -1;
    struct Case {
        const char* name;
        SettingsValues values;
        bool withWindow;
        // Counts only while the password is empty: the row with "new" typed in has this flag set
        // and still expects no reason.
        bool passwordUnreadable;
        std::optional<Why> why;
    } cases[] = {
        {"portal, all there", Values(Portal, "pilot", "pw"), false, false, std::nullopt},
        {"game site with a window", Values(GameSite, "pilot", "pw"), true, false, std::nullopt},
        {"game site without one", Values(GameSite, "pilot", "pw"), false, false,
         Why::GameSiteNeedsTheWindow},
        {"no way chosen without a window", Values(NoWay, "pilot", "pw"), false, false,
         Why::GameSiteNeedsTheWindow},
        {"the game site before a missing login", Values(GameSite, "", ""), false, true,
         Why::GameSiteNeedsTheWindow},
        {"no login", Values(Portal, "", "pw"), true, false, Why::NoLoginOrPassword},
        {"no password", Values(Portal, "pilot", ""), false, false, Why::NoLoginOrPassword},
        {"an unreadable password, window", Values(Portal, "pilot", ""), true, true,
         Why::PasswordUnreadable},
        {"an unreadable password, no window", Values(Portal, "pilot", ""), false, true,
         Why::PasswordUnreadable},
        {"no login first in the window", Values(Portal, "", ""), true, true,
         Why::NoLoginOrPassword},
        {"the password first without one", Values(Portal, "", ""), false, true,
         Why::PasswordUnreadable},
        {"a password typed anew", Values(Portal, "pilot", "new"), true, true, std::nullopt},
        {"a login and password before a bad pause", Values(Portal, "", "pw", "x"), true, false,
         Why::NoLoginOrPassword},
        {"a bad pause", Values(Portal, "pilot", "pw", "100"), true, false, Why::UnusableSetting},
        {"a bad pause without a window", Values(Portal, "pilot", "pw", "x"), false, false,
         Why::UnusableSetting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cannot = WhyTheBotCannotStart(c.values, c.withWindow, c.passwordUnreadable);
        // Both optionals are dereferenced below, so a mismatch has to end the test here; the rows
        // after it are then not run.
        ASSERT_EQ(cannot.has_value(), c.why.has_value());
        if (!cannot)
            continue;
        EXPECT_EQ(cannot->why, *c.why);
        // The unusable setting comes with this one reason and must be empty for the others.
        EXPECT_EQ(cannot->unusable.has_value(), *c.why == Why::UnusableSetting);
    }
}
