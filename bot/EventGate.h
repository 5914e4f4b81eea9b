#pragma once

#include "BotHost.h"
#include "BotListener.h"
#include "Bridge.h"

#include <deque>
#include <functional>
#include <string>

namespace tarmaq::bot {

// The bot's events: a page load and the ticks of its three timers.
enum class EventKind { DocumentComplete, MainTick, TransitTick, RetryTick };
struct BotEvent {
    EventKind kind;
    browser::LoadOutcome load;
};

// Thrown at a wait, a read or a box of a handler whose run has been stopped or replaced
// meanwhile: the handler ends there, silently.
struct RunStopped {};

// The one-event gate. The bot's handlers wait and read in local event loops, which can
// deliver another page load or tick: an event that arrives while another is handled is
// queued and handled after it, in arrival order. What escapes a handler is shown in one
// error box at a time, after the handler has ended; errors while that box is open are only
// reported, and a retry never runs inside it.
//
// It also keeps the runs: every Start and Stop begins a new one, and a handler of an older
// run ends at its next wait, read or box (EndIfRunIsOver).
class EventGate {
public:
    struct Handlers {
        std::function<void(const BotEvent&)> handle;
        // A read found the page gone before it could be read: its load failed.
        std::function<void()> pageNotLoaded;
    };

    EventGate(BotHost& host, BotListener& news, Handlers handlers);

    void Post(BotEvent event);

    // A new run; events are handled again.
    void BeginRun();
    // The run ends: queued events go, later ones are ignored until BeginRun.
    void StopRun();
    bool Stopped() const { return stopped_; }

    // Whether an event is being handled now (the gate is closed).
    bool Busy() const { return running_; }

    // Throws RunStopped inside a handler whose run is over.
    void EndIfRunIsOver() const;

private:
    bool HandlerRunIsCurrent() const { return !stopped_ && handlerRun_ == run_; }
    // Shows an error box, or only reports the error when a box is open already.
    void ShowErrorOnce(const std::string& error);

    BotHost& host_;
    BotListener& news_;
    Handlers handlers_;
    std::deque<BotEvent> queue_;
    bool running_ = false;
    bool errorBoxOpen_ = false;
    bool retryDeferred_ = false; // a retry tick came while the error box was open
    bool stopped_ = false;
    unsigned run_ = 0;        // one more at every BeginRun and StopRun
    unsigned handlerRun_ = 0; // the run the event being handled belongs to
};

} // namespace tarmaq::bot
