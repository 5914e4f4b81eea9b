#pragma once

#include "BotHost.h"
#include "BotListener.h"
#include "Bridge.h"
#include "Task.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace tarmaq::bot {

// The bot's events: a page load and the ticks of its three timers.
enum class EventKind { DocumentComplete, MainTick, TransitTick, RetryTick };
struct BotEvent {
    EventKind kind;
    browser::LoadOutcome load;
};

// The one-event gate. The bot's handlers wait and read without blocking: a handler
// suspended at a wait, a read or a box holds the gate, and an event that arrives meanwhile
// is queued and handled after it has ended, in arrival order. What escapes a handler is
// shown in one error box at a time, after the handler has ended; errors while that box is
// open are only reported, and a retry never runs while it is open.
//
// It also keeps the runs: every Start and Stop begins a new one. A handler of an older run
// is dropped where it waits (its frame destroyed, whatever answers later finds it gone), or
// at its next wait, read or box when the run ended from inside it.
class EventGate : private TaskDriver {
public:
    struct Handlers {
        std::function<Task<>(const BotEvent&)> handle;
        // A read found the page gone before it could be read: its load failed.
        std::function<void()> pageNotLoaded;
    };

    EventGate(BotHost& host, BotListener& news, Handlers handlers);
    ~EventGate() override;

    void Post(BotEvent event);

    // A new run; events are handled again.
    void BeginRun();
    // The run ends: queued events go, later ones are ignored until BeginRun.
    void StopRun();
    bool Stopped() const { return stopped_; }

    // Whether an event is being handled now (the gate is closed).
    bool Busy() const { return running_; }

    // Called whenever the gate opens again after a handler that had to wait for an answer.
    void SetOnIdle(std::function<void()> idle) { onIdle_ = std::move(idle); }

private:
    bool HandlerRunIsCurrent() const { return !stopped_ && handlerRun_ == run_; }
    // TaskDriver
    bool ChainIsCurrent() const override { return HandlerRunIsCurrent(); }
    void Continue(std::coroutine_handle<> waiting) override;
    void DropChain() override { dropAsked_ = true; }

    // Handles the queued events until one waits for an answer or none is left.
    void HandleQueue();
    // After a step of the handler: false while it waits for an answer; otherwise it has
    // ended (or been dropped), and what escaped it is dealt with.
    bool HandlerOver();
    // The handler under way is dropped where it waits.
    void DropHandler();
    // Shows an error box, or only reports the error when a box is open already.
    void ShowErrorOnce(const std::string& error);

    BotHost& host_;
    BotListener& news_;
    Handlers handlers_;
    std::deque<BotEvent> queue_;
    Task<> handler_;        // the event being handled, while it waits
    bool stepping_ = false; // the handler runs now (it is on the stack)
    bool dropAsked_ = false;
    bool running_ = false;
    bool errorBoxOpen_ = false;
    bool inErrorBox_ = false;    // inside the call that opens the error box
    bool retryDeferred_ = false; // a retry tick came while the error box was open
    bool stopped_ = false;
    unsigned run_ = 0;        // one more at every BeginRun and StopRun
    unsigned handlerRun_ = 0; // the run the event being handled belongs to
    std::function<void()> onIdle_;
    // Lives as long as the gate: a box closed after it is gone finds out.
    std::shared_ptr<EventGate*> self_ = std::make_shared<EventGate*>(this);
};

} // namespace tarmaq::bot
