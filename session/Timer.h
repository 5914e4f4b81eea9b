#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>

namespace tarmaq::app {

// A periodic timer with the window toolkit's semantics: switching on a running timer does
// not restart it; a new interval on a running timer restarts it; an interval of 0 never
// ticks although the timer is on. An interval beyond what the system timer can hold
// (about 24.8 days) is cut down to that maximum, as the original platform's timer did.
// A time scale above 1 runs the periods that many times faster than they say (tests that
// compress time): the interval and the time to the next tick stay in the period's own
// milliseconds.
class Timer : public QObject {
    Q_OBJECT
public:
    static constexpr std::uint32_t MaximumInterval = 0x7FFFFFFF;

    Timer(std::uint32_t intervalMs, QObject* parent = nullptr);

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    std::uint32_t Interval() const { return interval_; }
    void SetInterval(std::uint32_t intervalMs);
    void SetTimeScale(int scale);
    // Whether the system timer is really running (on, with an interval above 0).
    bool Ticking() const { return timer_.isActive(); }
    // Milliseconds to the next tick; -1 when it is not ticking.
    int RemainingMs() const;

signals:
    void Tick();

private:
    void Restart();

    QTimer timer_;
    bool enabled_ = false;
    std::uint32_t interval_;
    int scale_ = 1;
};

} // namespace tarmaq::app
