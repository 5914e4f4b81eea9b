#pragma once

#include "BotHost.h"
#include "BotListener.h"
#include "BotSettings.h"
#include "BotState.h"
#include "Bridge.h"
#include "PageScanner.h"

#include <iterator>
#include <string>

namespace tarmaq::bot {

// What keeps the bot going when the game site misbehaves: which loads count as failed,
// how long to wait before trying one again, and how to say what happened.

// The pauses before the first, second and third try of a failed load; after the third
// failed try the step is left for the next main tick.
inline constexpr int RetryPausesMs[] = {5000, 20000, 60000};
inline constexpr int MaxRetries = int(std::size(RetryPausesMs));

// Aircraft accepted on a slow page may still be landing when the transit wait ends: the
// runways page is looked at again this long after, this many times, before the reward is
// left for the next main tick.
inline constexpr int RewardLookPauseMs = 20000;
inline constexpr int MaxRewardLooks = 3;

// A load whose page is not the game's answer: a network error, a dropped connection, a
// server error (5xx), a request timeout (408) or too many requests (429), no end within
// the watchdog time, or a render process that ended. A 404 or a 403 is the game's answer.
bool IsFailedLoad(const browser::LoadOutcome& load);

// The reason of a failed load in the status line's words, e.g. "ошибка сервера 503", and
// in fewer ("ошибка 503").
LoadFailure FailureReason(const browser::LoadOutcome& load);

// The retry ladder of failed loads, the looks for a late reward (both on the host's one
// retry timer), and the sessions the game ends (one re-login per main period). It decides
// and says so; the cycle navigates.
class Recovery {
public:
    Recovery(BotHost& host, SettingsSource& settings, PageScanner& scanner, BotListener& news);

    // ---- pages that do not load
    // A failed load of the bot's: tried again after a pause, or after the last try left
    // for the main tick.
    void LoadFailed(const LoadFailure& failure);
    // A page of the bot's came: a retry still pending is not needed.
    void PageCame();
    // The page could be read: a later failure of the same address starts the ladder anew.
    void PageRead() { retries_ = 0; }
    // A new address: a retry pending belongs to the page it replaces.
    void NewAddress();
    enum class Due { Nothing, Reload, RewardLook };
    // The retry timer has ticked: what for (nothing when cancelled meanwhile). A reload
    // is said in the status line.
    Due RetryTick();
    bool RetryPending() const { return retryPending_; }

    // ---- a reward that comes late
    // The transit wait has ended: the reward is looked for again while it is not there.
    void RewardDue() { rewardLooks_ = 0; }
    // At transit step 3 without a reward: true when a look comes after a pause.
    bool LookAgainForTheReward(Step step);

    // ---- sessions the game ends
    // A new run: its first re-login is allowed, no way in was refused yet.
    void NewRun() {
        reloginAllowed_ = true;
        refusals_ = 0;
    }
    // A way in begins: no game page has been seen yet, no reward is looked for.
    void WayInBegun();
    // A new main period: one more re-login is allowed, no reward is looked for.
    void NewMainPeriod();
    // Aircraft of an earlier chain are taken on: no reward of the transit wait is looked
    // for any longer.
    void ForgetTheReward() { rewardLooks_ = -1; }
    // Whether the page the bot has just loaded says the player is no longer logged in.
    Task<bool> ShowsLoggedOut(const browser::LoadOutcome& load, const BotState& state);
    bool ReloginAllowed() const { return reloginAllowed_; }
    // A page of the game after the way in: from now on a login page means the game ended
    // the session.
    Task<> NoteSessionStarted(const browser::LoadOutcome& load, const BotState& state);
    // Says the session ended; this main period's re-login is used.
    void LoggingInAgain();

    // ---- ways in the game refuses
    // Whether the page shows that the way in under way was refused: a page of the running
    // cycle before any page of the game came in this way in. Through the portal, any page
    // of the bot's that is not the game's (the portal's login page again, an error page,
    // the game's refusal or its login page); on the game's site, its login form again after
    // the user pressed "Войти". A way in counts as refused once, however many such pages
    // come before the next one begins.
    Task<bool> RefusesWayIn(const browser::LoadOutcome& load, const BotState& state);
    // Two ways in in a row were refused, with no page of the game between them.
    bool RefusedTwice() const { return refusals_ >= 2; }
    // The game's login form is filled and the user asked to press "Войти".
    void UserAskedToLogIn() { userAsked_ = true; }
    // The form filled for the user still waits for "Войти": no page of the game came since.
    bool WaitsForEnter() const { return userAsked_ && !sessionStarted_; }
    // Whether the page is the login page of the chosen way in, or the game's refusal
    // without its menu.
    Task<bool> IsLoginPage(const browser::LoadOutcome& load);
    // A page of the game as the way in leads to it: on the game's own address, not its
    // login page, no error (a refusal that still shows the menu is the game's).
    Task<bool> IsGamePage(const browser::LoadOutcome& load, const BotState& state);
    // Whether a page of the game came since the way in began.
    bool InTheGame() const { return sessionStarted_; }

    // Nothing pending, nothing looked for.
    void Stop();

private:
    BotHost& host_;
    SettingsSource& settings_;
    PageScanner& scanner_;
    BotListener& news_;
    int retries_ = 0;           // tries of the current TargetUrl after its first load failed
    bool retryPending_ = false; // the retry timer is running
    enum class RetryFor { FailedLoad, RewardLook };
    RetryFor retryFor_ = RetryFor::FailedLoad; // what the pending retry tick is for
    int rewardLooks_ = -1;        // looks for a late reward so far; -1 outside the wait's end
    bool reloginAllowed_ = true;  // one re-login per main period
    bool sessionStarted_ = false; // a game page was seen since the way in began
    bool wayInBegun_ = false;     // a way in was begun and no game page came since
    bool wayInRefused_ = false;   // the way in under way was refused (counted)
    bool userAsked_ = false;      // the game's form waits for the user's "Войти"
    int refusals_ = 0;            // ways in refused in a row, with no game page between
};

} // namespace tarmaq::bot
