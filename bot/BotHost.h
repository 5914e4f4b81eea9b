#pragma once

#include "WorkHours.h"

#include <string>
#include <string_view>

namespace tarmaq::bot {

// What the bot reads and writes of the main window. Reads happen at the moment of use,
// so a change to a control is seen by the next phase that needs it.
class BotHost {
public:
    virtual ~BotHost() = default;

    virtual std::u16string Login() = 0;
    virtual std::u16string Password() = 0;
    virtual int AuthItem() = 0; // -1 none, 0 game site, 1 portal
    virtual std::u16string ServiceThreshold() = 0;
    virtual std::u16string TransitThreshold() = 0;
    virtual bool TransitChecked() = 0;
    // The hours cycles may start in, and the local time now (minutes since midnight).
    virtual WorkHours Hours() { return {}; }
    virtual int MinuteOfDay() { return 0; }

    virtual void SetStatus(const std::u16string& text) = 0;
    virtual void SetKeysPanel(const std::u16string& text) = 0;
    virtual void SetTrayHint(const std::u16string& text) = 0;
    virtual void SetTransitTimerEnabled(bool enabled) = 0;

    // The game-site login's information box; returns when the user has closed it.
    virtual void ShowLoginMessage(const std::u16string& text) = 0;
    // An error that ended the handling of an event, shown once the handler has ended.
    virtual void ShowError(const std::string& utf8Message) = 0;
    // An error while the error box is already open: into the log and the status line only.
    virtual void ReportError(const std::string& utf8Message) = 0;
    // A message from the notification-area icon, for when the window may be hidden. The
    // host also shows one for every key found and every ShowLoginMessage.
    virtual void NotifyUser(const std::u16string& text) = 0;
    // A line for the log only: what the bot refused or answered by itself.
    virtual void LogNote(const std::u16string& text) = 0;
    // One tick of RetryTimerTimer after that many milliseconds; 0 cancels a pending one.
    virtual void SetRetryTimer(int milliseconds) = 0;
    // A blocking settle wait: no other bot event runs meanwhile.
    virtual void Wait(int milliseconds) = 0;
    // The game will not let the player in: the bot stops as "Стоп" stops it, and the user
    // is told where they will see it (the text says what is wrong).
    virtual void StopForRefusedLogin(const std::u16string& text) = 0;
    // Keeps a copy of a page that is not as the bot expects (its body as the bot read it),
    // for whoever mends the bot; the copy's file name, empty when none was kept.
    virtual std::u16string KeepPageCopy(const std::u16string& /*path*/,
                                        std::u16string_view /*body*/) {
        return {};
    }
};

} // namespace tarmaq::bot
