#pragma once

#include <chrono>
#include <optional>

namespace tarmaq::notify {

// When a notice that a channel did not take is tried again: 1, 5 and 15 minutes after the
// first, second and third failed try, then every hour, for up to a day after it was made.
class RetryLadder {
public:
    using Clock = std::chrono::system_clock;
    static constexpr std::chrono::hours GiveUpAfter{24};

    // The next try after `failures` failed ones (1 or more), the last at `lastTry`, of a
    // notice made at `made`; none once that would be more than GiveUpAfter after `made`.
    static std::optional<Clock::time_point> NextTry(Clock::time_point made, int failures,
                                                    Clock::time_point lastTry);
    // The wait after that many failed tries.
    static std::chrono::minutes Step(int failures);
};

} // namespace tarmaq::notify
