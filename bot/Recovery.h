#pragma once

#include "Bridge.h"

#include <iterator>
#include <string>

namespace tarmaq::bot {

// What keeps the bot going when the game site misbehaves: which loads count as failed,
// how long to wait before trying one again, and how to say what happened.

// The pauses before the first, second and third try of a failed load; after the third
// failed try the step is left for the next main tick.
inline constexpr int RetryPausesMs[] = {5000, 20000, 60000};
inline constexpr int MaxRetries = int(std::size(RetryPausesMs));

// Aircraft accepted on a slow page may still be landing when the transit wait ends: the
// runways page is looked at again this long after, this many times, before the reward is
// left for the next main tick.
inline constexpr int RewardLookPauseMs = 20000;
inline constexpr int MaxRewardLooks = 3;

// A load whose page is not the game's answer: a network error, a dropped connection, a
// server error (5xx), a request timeout (408) or too many requests (429), no end within
// the watchdog time, or a render process that ended. A 404 or a 403 is the game's answer.
bool IsFailedLoad(const browser::LoadOutcome& load);

// The reason of a failed load in the status line's words, e.g. "ошибка сервера 503".
std::u16string FailureReason(const browser::LoadOutcome& load);

} // namespace tarmaq::bot
