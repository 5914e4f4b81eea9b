/*
 * Works out when a failed notice is due again from its failure count and two times alone, keeping
 * no state.
 */
#include "RetryLadder.h"

namespace tarmaq::notify {

std::chrono::minutes RetryLadder::Step(int failures) {
    using std::chrono::minutes;
    switch (failures) {
    case 0:
    case 1:
        return minutes(1);
    case 2:
        return minutes(5);
    case 3:
        return minutes(15);
    default:
        return minutes(60);
    }
}

std::optional<RetryLadder::Clock::time_point>
RetryLadder::NextTry(Clock::time_point made, int failures, Clock::time_point lastTry) {
    const auto next = lastTry + Step(failures);
    // A try exactly 24 hours after `made` is still given; only a later one is dropped.
    if (next > made + GiveUpAfter)
        return std::nullopt;
    return next;
}

} // namespace tarmaq::notify
