#pragma once

#include "Bridge.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace tarmaq::browser {

// The bridge's books, kept apart from the engine: which load is the bot's and how it ended,
// and whether the page rests. It hears the engine's events, decides, and asks the engine
// through Engine; standard C++ only, so it is tested without a browser.
//
// The engine tells one start and one end for a stretch of loading, however many
// navigations replace each other within it: a NavigateTo while a load is under way takes
// that stretch over; otherwise the next load that starts is the bot's. One that starts by
// itself (a click, the page's own script) is not.
//
// At rest the page is blank and discarded, and its render process ends. It does not rest
// while a load is under way or the view is shown. A navigation meanwhile waits for the
// blank page, or for the woken page's own reload, or for the wake wait at the latest.
class LoadBook {
public:
    // What the book asks of the engine, always from inside one of its own calls.
    class Engine {
    public:
        virtual void Load(const std::u16string& url) = 0; // an empty address is the blank page
        virtual void LoadBlank() = 0; // its start and end are told like any load's
        virtual bool Discard() = 0;   // true when the page was let go
        virtual void Activate() = 0;  // brings a discarded page back
        virtual bool PageActive() const = 0;
        virtual bool ViewShown() const = 0;
        virtual void StartWatchdog() = 0; // (re)started; WatchdogFired when it runs out
        virtual void StopWatchdog() = 0;
        virtual void StartWakeWait() = 0; // WakeWaitOver after a moment
        virtual void StopLoading() = 0;
        // Never delivered to the bot from inside this call.
        virtual void Report(LoadOutcome outcome) = 0;

    protected:
        ~Engine() = default;
    };

    // How the engine said a load ended.
    struct End {
        enum class Status { Succeeded, Failed, Stopped } status = Status::Succeeded;
        int httpStatus = 0;   // 0 when the answer had none
        bool aborted = false; // the engine's own "aborted": cut short by another load
        std::string error;    // the engine's words for a failure
    };

    explicit LoadBook(Engine& engine) : engine_(engine) {}

    // What the bot asks.
    void NavigateTo(const std::u16string& url);
    void Rest();
    void Wake();
    void SetRedirectFence(std::function<bool(const std::u16string&)> allows) {
        redirectFence_ = std::move(allows);
    }

    // What the engine tells.
    void LoadStarted();
    void LoadEnded(const End& end);
    // A main-frame redirect to url; false when it must not be followed (the load then
    // counts as failed).
    bool RedirectAsked(const std::u16string& url);
    // False for a render process let go on purpose, at rest.
    bool RenderProcessEnded();
    void WatchdogFired(int watchdogMs);
    void WakeWaitOver();

    // The page's render process ended and no load followed yet: there is nothing to read.
    bool RendererGone() const { return rendererGone_; }

private:
    enum class RestState { Awake, Clearing, Discarded, Waking };
    bool Settling() const { return rest_ == RestState::Clearing || rest_ == RestState::Waking; }
    void EndRest();
    void Report(LoadOutcome outcome) { engine_.Report(std::move(outcome)); }

    Engine& engine_;
    std::function<bool(const std::u16string&)> redirectFence_;
    bool rendererGone_ = false;

    int navigations_ = 0;
    bool botLoadPending_ = false;
    struct Load {
        int navigation = 0;
        bool byBot = false;
        bool reported = true;
    } load_;

    RestState rest_ = RestState::Awake;
    bool cancelRest_ = false;                  // woken while the blank page was on its way
    std::optional<std::u16string> wakeTarget_; // the bot's load waiting for the blank page
};

} // namespace tarmaq::browser
