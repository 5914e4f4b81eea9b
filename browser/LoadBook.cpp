#include "LoadBook.h"

#include <string>
#include <utility>

namespace tarmaq::browser {

void LoadBook::NavigateTo(const std::u16string& url) {
    Wake();
    ++navigations_;
    if (load_.reported) {
        botLoadPending_ = true; // the next load that starts is this one
    } else {
        // The engine goes on with the load under way and ends it with this address.
        load_.navigation = navigations_;
        load_.byBot = true;
    }
    engine_.StartWatchdog();
    if (Settling()) {
        // Loaded once the blank page is there, or after a moment at the latest.
        wakeTarget_ = url;
        engine_.StartWakeWait();
    } else {
        engine_.Load(url);
    }
}

void LoadBook::Rest() {
    if (rest_ != RestState::Awake || !load_.reported || botLoadPending_ || engine_.ViewShown() ||
        !engine_.PageActive())
        return;
    // A blank page first: waking a discarded page reloads what it showed, and the page the
    // bot left may be an action of the game's. The blank load is no request and nobody
    // is told of it; once it is there, the page and its render process are let go.
    rest_ = RestState::Clearing;
    engine_.LoadBlank();
}

void LoadBook::Wake() {
    switch (rest_) {
    case RestState::Awake:
    case RestState::Waking:
        return;
    case RestState::Clearing:
        // The blank load ends first; then the page stays awake.
        cancelRest_ = true;
        return;
    case RestState::Discarded:
        rest_ = RestState::Waking;
        engine_.Activate();
        return;
    }
}

void LoadBook::EndRest() {
    rest_ = RestState::Awake;
    cancelRest_ = false;
    if (const auto target = std::exchange(wakeTarget_, std::nullopt))
        engine_.Load(*target);
}

void LoadBook::WakeWaitOver() {
    if (rest_ != RestState::Awake && wakeTarget_)
        EndRest();
}

void LoadBook::LoadStarted() {
    // The blank page before the rest, and the one a woken page reloads by itself:
    // nobody's loads.
    if (Settling())
        return;
    rendererGone_ = false;
    load_ = {navigations_, botLoadPending_, false};
    botLoadPending_ = false;
}

void LoadBook::LoadEnded(const End& end) {
    if (Settling()) {
        // A load asked for meanwhile starts once they end.
        const bool discard = rest_ == RestState::Clearing && !cancelRest_ && !wakeTarget_ &&
                             end.status == End::Status::Succeeded && !engine_.ViewShown();
        if (!discard)
            return EndRest();
        rest_ = engine_.Discard() ? RestState::Discarded : RestState::Awake;
        return;
    }
    // A load stopped or replaced by another: whatever replaces it is told when it ends,
    // and a stop that nothing follows is caught by the watchdog.
    if (end.status == End::Status::Stopped || end.aborted)
        return;
    if (load_.reported)
        return; // already told: the watchdog or the render process ended it
    load_.reported = true;

    LoadOutcome outcome;
    outcome.byBot = load_.byBot;
    outcome.httpStatus = end.httpStatus;
    if (load_.navigation != navigations_ || botLoadPending_) {
        outcome.kind = LoadOutcome::Kind::Superseded;
    } else {
        engine_.StopWatchdog();
        if (end.status == End::Status::Failed) {
            outcome.kind = LoadOutcome::Kind::Failed;
            outcome.error = end.error;
        }
    }
    Report(std::move(outcome));
}

bool LoadBook::RedirectAsked(const std::u16string& url) {
    // Clicks in the view and the pages' own loads are not held to the fence.
    const bool botsLoad = botLoadPending_ || (!load_.reported && load_.byBot);
    if (!botsLoad || !redirectFence_ || redirectFence_(url))
        return true;
    // The load ends here without a page: it failed.
    load_.reported = true;
    botLoadPending_ = false;
    engine_.StopWatchdog();
    LoadOutcome outcome;
    outcome.kind = LoadOutcome::Kind::Failed;
    outcome.error = "redirect outside the game refused";
    Report(std::move(outcome));
    return false;
}

bool LoadBook::RenderProcessEnded() {
    if (rest_ == RestState::Clearing || rest_ == RestState::Discarded)
        return false;      // let go on purpose, between cycles
    rendererGone_ = true;  // until the next load brings a new one
    load_.reported = true; // whatever was loading is gone with it
    botLoadPending_ = false;
    engine_.StopWatchdog();
    LoadOutcome outcome;
    outcome.kind = LoadOutcome::Kind::RendererGone;
    Report(std::move(outcome));
    return true;
}

void LoadBook::WatchdogFired(int watchdogMs) {
    load_.reported = true;
    botLoadPending_ = false;
    LoadOutcome outcome;
    outcome.kind = LoadOutcome::Kind::NeverCompleted;
    outcome.error = "no end of the load within " + std::to_string(watchdogMs / 1000) + " s";
    Report(std::move(outcome));
    engine_.StopLoading();
}

} // namespace tarmaq::browser
