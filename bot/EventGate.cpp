#include "EventGate.h"

#include <exception>
#include <utility>

namespace tarmaq::bot {

EventGate::EventGate(BotHost& host, BotListener& news, Handlers handlers)
    : host_(host), news_(news), handlers_(std::move(handlers)) {}

EventGate::~EventGate() {
    // A box closed after the gate is gone finds it gone; a handler that waits goes now.
    *self_ = nullptr;
    handler_ = {};
}

void EventGate::Post(BotEvent event) {
    if (event.kind == EventKind::RetryTick && errorBoxOpen_) {
        retryDeferred_ = true; // a retry never runs while a message box is open
        return;
    }
    queue_.push_back(std::move(event));
    if (running_)
        return; // handled once the current event has ended
    HandleQueue();
}

void EventGate::HandleQueue() {
    running_ = true;
    while (!queue_.empty()) {
        const BotEvent next = std::move(queue_.front());
        queue_.pop_front();
        if (stopped_)
            continue; // a page or a tick that comes after the stop
        if (next.kind == EventKind::RetryTick && errorBoxOpen_) {
            retryDeferred_ = true; // queued before the box opened: still not while it is open
            continue;
        }
        handlerRun_ = run_;
        handler_ = handlers_.handle(next);
        stepping_ = true;
        handler_.Start(this);
        stepping_ = false;
        if (!HandlerOver())
            return; // it waits for an answer, which goes on from there (Continue)
        if (handler_)
            return; // an event that came while its error box opened waits in its turn
    }
    running_ = false;
}

bool EventGate::HandlerOver() {
    if (std::exchange(dropAsked_, false) || (!handler_.Done() && !HandlerRunIsCurrent())) {
        handler_ = {}; // a stopped run's work: dropped where it stands
        return true;
    }
    if (!handler_.Done())
        return false;
    Task<> ended = std::move(handler_);
    std::string error;
    try {
        ended.Result();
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
    ended = {};
    if (!error.empty() && HandlerRunIsCurrent())
        ShowErrorOnce(error);
    return true;
}

void EventGate::Continue(std::coroutine_handle<> waiting) {
    if (!handler_)
        return; // nothing of the gate's waits for it any longer
    if (HandlerRunIsCurrent()) {
        stepping_ = true;
        waiting.resume();
        stepping_ = false;
        if (!HandlerOver() || handler_)
            return; // waits again
    } else {
        handler_ = {};
    }
    HandleQueue();
    if (!running_ && onIdle_)
        onIdle_();
}

void EventGate::DropHandler() {
    if (stepping_ || !handler_)
        return; // a handler on the stack is dropped once it is back with the gate
    handler_ = {};
    running_ = false;
}

void EventGate::ShowErrorOnce(const std::string& error) {
    news_.ErrorShown(error);
    if (errorBoxOpen_) {
        // Nobody may be there to close boxes: one is enough, the rest goes to the log.
        news_.ErrorReported(error);
        return;
    }
    // The handler has ended; while its error box is open, events are handled as they come,
    // as they would be at any other time.
    running_ = false;
    errorBoxOpen_ = true;
    inErrorBox_ = true;
    host_.ShowError(error, [gate = std::weak_ptr<EventGate*>(self_)] {
        const auto self = gate.lock();
        if (!self || !*self)
            return;
        EventGate& open = **self;
        open.errorBoxOpen_ = false;
        if (!std::exchange(open.retryDeferred_, false))
            return;
        open.queue_.push_back({EventKind::RetryTick, {}});
        if (open.inErrorBox_ || open.running_)
            return; // handled in its turn by the loop under way
        open.HandleQueue();
        if (!open.running_ && open.onIdle_)
            open.onIdle_();
    });
    inErrorBox_ = false;
    if (!handler_)
        running_ = true;
}

void EventGate::BeginRun() {
    ++run_;
    stopped_ = false;
    DropHandler();
}

void EventGate::StopRun() {
    stopped_ = true;
    ++run_;
    queue_.clear();
    DropHandler();
}

} // namespace tarmaq::bot
