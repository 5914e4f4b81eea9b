#pragma once

#include "Status.h"
#include "Step.h"
#include "WayIn.h"

#include <string>

namespace tarmaq::bot {

// The two sections whose counts a cycle reads.
enum class Section { Service, Dispatcher };

// How a cycle began.
enum class CycleStart { Start, MainTick };

// What the bot does, told as it happens, for whoever keeps a record of it. Calls come on
// the UI thread from inside the bot's own handling: a listener records, it never calls
// back into the bot, and what it does must be quick. Nothing told carries the password.
class BotListener {
public:
    virtual ~BotListener() = default;

    // A cycle begins: the Start (or a second start's --start), or a main tick within the
    // working hours, by the way in chosen then.
    virtual void CycleBegun(CycleStart /*how*/, WayIn /*way*/) {}
    // A way in begins (the Start, a re-login): by this way and with this login, which the
    // reports name until the next way in begins.
    virtual void WayInBegun(WayIn /*way*/, const std::u16string& /*login*/) {}
    // On the game's site the form is filled and the bot waits for the player's "Войти":
    // the cycle can do nothing before.
    virtual void WaitingForLogin() {}
    // A main tick outside the working hours: the cycle before ends and none begins.
    virtual void OutsideWorkingHours() {}
    // The count beside a section's label, and whether it reaches the threshold. A section
    // that shows no count reads as 0.
    virtual void CountRead(Section /*section*/, int /*count*/, bool /*enough*/) {}
    virtual void ProfitCollected() {}
    virtual void Accepted() {}
    virtual void TransitWaitArmed() {}
    virtual void RewardTaken() {}
    // A further award asked for after a find; key when the find was a key.
    virtual void AwardAsked(bool /*key*/) {}
    virtual void Fuelled() {}
    virtual void Boarded() {}
    virtual void Sent() {}
    // Aircraft an earlier chain left on the runways are taken on at that step.
    virtual void LeftChainTakenOn(Step /*step*/) {}
    // A page of the bot's did not load; retryInMs is the pause before the next try, 0 when
    // the step is left for the main tick.
    virtual void LoadFailed(const std::u16string& /*reason*/, int /*retryInMs*/) {}
    virtual void LoggingInAgain() {}
    // The cycle found nothing more it can do: a step found nothing, or failed for good,
    // and the bot waits for the main tick.
    virtual void LeftForMainTick() {}
    // An error ended the handling of an event (shown in a box, or only reported when one
    // is open already).
    virtual void ErrorShown(const std::string& /*utf8Message*/) {}
    virtual void Stopped() {}
    // Two ways in in a row were refused (a wrong login or password): the bot stops.
    virtual void LoginRefused() {}
    // A page of the game lacked what the bot relies on (a section's name, an action link's
    // id) in two cycles in a row. copy: the file the page was kept in, empty when none.
    virtual void PageChanged(const std::u16string& /*path*/, const std::u16string& /*marker*/,
                             const std::u16string& /*copy*/) {}
    // What was missing is there again.
    virtual void PagesAsExpected() {}

    // What the bot says, for whoever shows it or writes it down.
    // The status line's status, in its words by StatusText.
    virtual void StatusSaid(const Status& /*status*/) {}
    // The keys found so far ("Найдено ключей: 3"), each time one is found.
    virtual void KeysCounted(const std::u16string& /*text*/) {}
    // The notification-area icon's hint as the bot has it ("Tarmaq Bot" and its lines).
    virtual void HintSet(const std::u16string& /*text*/) {}
    // A message for a player who may not be at the window (beside the icon).
    virtual void UserNotified(const std::u16string& /*text*/) {}
    // A line for the log only: what the bot refused or answered by itself.
    virtual void Noted(const std::u16string& /*text*/) {}
    // An error said in the status line only, as it was told already (written down, or
    // shown while its box is open).
    virtual void ErrorReported(const std::string& /*utf8Message*/) {}
};

} // namespace tarmaq::bot
