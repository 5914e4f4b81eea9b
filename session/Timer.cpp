/*
 * Wraps a QTimer so that a change of state, interval or scale goes through Restart and begins a
 * full new period, while setting a value already held leaves the running period alone.
 */
#include "Timer.h"

#include <algorithm>

namespace tarmaq::app {

Timer::Timer(std::uint32_t intervalMs, QObject* parent) : QObject(parent), interval_(intervalMs) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &Timer::Tick);
}

void Timer::SetEnabled(bool enabled) {
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    Restart();
}

void Timer::SetInterval(std::uint32_t intervalMs) {
    if (intervalMs == interval_)
        return;
    interval_ = intervalMs;
    Restart();
}

void Timer::SetTimeScale(int scale) {
    scale = std::max(scale, 1);
    if (scale == scale_)
        return;
    scale_ = scale;
    Restart();
}

int Timer::RemainingMs() const {
    const int remaining = timer_.remainingTime();
    if (remaining <= 0 || scale_ == 1)
        return remaining;
    // Back to the period's own milliseconds: 1500 left at scale 10 gives 15000. The 64-bit product
    // is capped before it is narrowed to int.
    return int(std::min<std::int64_t>(std::int64_t(remaining) * scale_, MaximumInterval));
}

void Timer::Restart() {
    timer_.stop();
    // An interval of 5 at scale 10 divides to 0, which QTimer would fire continuously, so at least
    // 1 ms is kept.
    if (enabled_ && interval_ > 0)
        timer_.start(int(std::max<std::uint32_t>(
            std::min(interval_, MaximumInterval) / std::uint32_t(scale_), 1u)));
}

} // namespace tarmaq::app
