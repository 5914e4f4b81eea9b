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

void Timer::Restart() {
    timer_.stop();
    if (enabled_ && interval_ > 0)
        timer_.start(int(std::min(interval_, MaximumInterval)));
}

} // namespace tarmaq::app
