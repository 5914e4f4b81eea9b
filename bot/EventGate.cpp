#include "EventGate.h"

#include <exception>
#include <utility>

namespace tarmaq::bot {

EventGate::EventGate(BotHost& host, BotListener& news, Handlers handlers)
    : host_(host), news_(news), handlers_(std::move(handlers)) {}

void EventGate::Post(BotEvent event) {
    if (event.kind == EventKind::RetryTick && errorBoxOpen_) {
        retryDeferred_ = true; // a retry never runs inside a message box
        return;
    }
    queue_.push_back(std::move(event));
    if (running_)
        return; // handled by the loop below once the current event has ended
    running_ = true;
    while (!queue_.empty()) {
        const BotEvent next = std::move(queue_.front());
        queue_.pop_front();
        if (stopped_)
            continue; // a page or a tick that comes after the stop
        if (next.kind == EventKind::RetryTick && errorBoxOpen_) {
            retryDeferred_ = true; // queued before the box opened: still not inside it
            continue;
        }
        handlerRun_ = run_;
        std::string error;
        try {
            handlers_.handle(next);
        } catch (const RunStopped&) {
        } catch (const browser::PageNotLoadedError&) {
            // The page went before it could be read: its load failed, the page is not wrong.
            if (HandlerRunIsCurrent())
                handlers_.pageNotLoaded();
        } catch (const std::exception& e) {
            error = e.what();
            if (error.empty())
                error = "Неизвестная ошибка";
        } catch (...) {
            error = "Неизвестная ошибка";
        }
        if (!error.empty() && HandlerRunIsCurrent())
            ShowErrorOnce(error);
    }
    running_ = false;
}

void EventGate::ShowErrorOnce(const std::string& error) {
    news_.ErrorShown(error);
    if (errorBoxOpen_) {
        // Nobody may be there to close boxes: one is enough, the rest goes to the log.
        news_.ErrorReported(error);
        return;
    }
    // The handler has ended; while its error box is open, events are handled inside the
    // box's own loop as they come, as they would be at any other time.
    running_ = false;
    errorBoxOpen_ = true;
    host_.ShowError(error);
    errorBoxOpen_ = false;
    running_ = true;
    if (std::exchange(retryDeferred_, false))
        queue_.push_back({EventKind::RetryTick, {}});
}

void EventGate::BeginRun() {
    ++run_;
    stopped_ = false;
}

void EventGate::StopRun() {
    stopped_ = true;
    ++run_;
    queue_.clear();
}

void EventGate::EndIfRunIsOver() const {
    if (running_ && !HandlerRunIsCurrent())
        throw RunStopped{};
}

} // namespace tarmaq::bot
