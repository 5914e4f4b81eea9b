#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace tarmaq::bot {

// Who runs a chain of tasks (the one-event gate): an answer that comes later resumes the
// chain through it, and a chain whose work no longer counts (its run is over) is dropped
// there instead of going on.
class TaskDriver {
public:
    virtual ~TaskDriver() = default;
    // Whether the chain's work still counts.
    virtual bool ChainIsCurrent() const = 0;
    // An answer came later: the chain goes on from the suspended coroutine, or is dropped.
    virtual void Continue(std::coroutine_handle<> waiting) = 0;
    // The chain stopped at a point it must not go on from: the driver drops it as soon as
    // control is back with it.
    virtual void DropChain() = 0;
};

template <typename T = void> class Task;

// g++ 12 destroys the temporaries of a co_await written in a condition (if, &&, ||, ?:)
// even where it never ran: the coroutines here await into a named local first.

namespace detail {

struct PromiseBase {
    std::coroutine_handle<> continuation; // the coroutine awaiting this one, if any
    std::exception_ptr error;
    TaskDriver* driver = nullptr; // the chain's, handed down to every task it awaits

    std::suspend_always initial_suspend() noexcept { return {}; }
    struct Final {
        bool await_ready() noexcept { return false; }
        template <typename Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> done) noexcept {
            const auto next = done.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    Final final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <typename T> struct Promise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object() noexcept;
    template <typename U> void return_value(U&& result) { value.emplace(std::forward<U>(result)); }
    T Take() {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <> struct Promise<void> : PromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() noexcept {}
    void Take() const {
        if (error)
            std::rethrow_exception(error);
    }
};

} // namespace detail

// A step of the bot that may wait: a coroutine started when it is awaited (or Start for the
// first of a chain), that hands control straight to whoever awaits it once it ends, and
// whose exception comes out of the co_await. Dropping the task destroys its frame, and with
// it every task it awaits.
template <typename T> class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;

    Task() = default;
    explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { Reset(); }

    explicit operator bool() const { return bool(handle_); }
    bool Done() const { return handle_ && handle_.done(); }

    // The first task of a chain: runs on the driver until it ends or waits for an answer.
    void Start(TaskDriver* driver) {
        handle_.promise().driver = driver;
        handle_.resume();
    }
    // What an ended task returned, or its exception.
    T Result() { return handle_.promise().Take(); }

    bool await_ready() const noexcept { return false; }
    template <typename Awaiting>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Awaiting> awaiting) noexcept {
        handle_.promise().continuation = awaiting;
        handle_.promise().driver = awaiting.promise().driver;
        return handle_;
    }
    T await_resume() { return handle_.promise().Take(); }

private:
    void Reset() {
        if (handle_)
            std::exchange(handle_, nullptr).destroy();
    }

    std::coroutine_handle<promise_type> handle_;
};

namespace detail {
template <typename T> Task<T> Promise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
} // namespace detail

// The answer of a call that takes a callback (a wait, a box): the value, or the error that
// made the call fail. A read of the page answers in the bridge's own shape, which is alike.
template <typename T> struct Answer {
    T value{};
    std::exception_ptr error;
};

// Awaits a call that answers through its callback (an answer with `value` and `error`), at
// once or later from the event loop. A later answer resumes through the chain's driver,
// which drops the chain instead when its work no longer counts; an answer that comes after
// the awaiting frame is gone does nothing. A call that throws throws out of the co_await.
template <typename A> class [[nodiscard]] Answered {
public:
    using Callback = std::function<void(A)>;
    explicit Answered(std::function<void(Callback)> call) : call_(std::move(call)) {}

    bool await_ready() const noexcept { return false; }
    template <typename Promise> bool await_suspend(std::coroutine_handle<Promise> waiting) {
        shared_ = std::make_shared<Shared>();
        shared_->waiting = waiting;
        TaskDriver* const driver = waiting.promise().driver;
        shared_->driver = driver;
        call_([weak = std::weak_ptr<Shared>(shared_)](A answer) {
            const auto shared = weak.lock();
            if (!shared || shared->answer)
                return; // the frame is gone, or this answer came twice
            shared->answer.emplace(std::move(answer));
            if (!shared->suspended)
                return; // at once: the coroutine goes on from await_suspend
            if (shared->driver)
                shared->driver->Continue(shared->waiting);
            else
                shared->waiting.resume();
        });
        if (!shared_->answer) {
            shared_->suspended = true;
            return true;
        }
        if (driver && !driver->ChainIsCurrent()) {
            driver->DropChain();
            return true;
        }
        return false;
    }
    auto await_resume() {
        A answer = std::move(*shared_->answer);
        if (answer.error)
            std::rethrow_exception(answer.error);
        return std::move(answer.value);
    }

private:
    struct Shared {
        std::coroutine_handle<> waiting;
        TaskDriver* driver = nullptr;
        bool suspended = false;
        std::optional<A> answer;
    };
    std::function<void(Callback)> call_;
    std::shared_ptr<Shared> shared_;
};

// A point where the chain goes on only while its work counts: a call that has just
// returned may have ended the run (a stop made from inside it).
struct WhileCurrent {
    bool await_ready() const noexcept { return false; }
    template <typename Promise> bool await_suspend(std::coroutine_handle<Promise> waiting) {
        TaskDriver* const driver = waiting.promise().driver;
        if (!driver || driver->ChainIsCurrent())
            return false;
        driver->DropChain();
        return true;
    }
    void await_resume() const noexcept {}
};

} // namespace tarmaq::bot
