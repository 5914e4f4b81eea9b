#pragma once

// The end-to-end cases run the bot's time and the game's compressed: the bot's main,
// transit and retry periods and its settle waits, and the simulator's clocks (a landing's
// seconds), all as many times faster. What the bot says still names its own periods
// ("Повтор через 5 с"), and its timers still hold them (a main period of 120 000 ms).
//
// The pages' loads are not compressed: on a loaded machine the pages of a first cycle (the
// way in, the service, three dispatcher pages, the runways) take 20-25 s of their own, and a
// main tick that comes in the middle of a cycle begins the next one. Twice as fast keeps a
// full cycle (those pages and a transit wait of 20 s) well within a main period of two
// minutes (60 s), as the cases expect; three times (40 s) did not on a loaded machine.

namespace tarmaq::test {

inline constexpr int E2eTimeScale = 2;

// A period of the bot's or of the game's, as long as it lasts in these cases.
constexpr int Compressed(int ms) {
    return ms / E2eTimeScale;
}

// How long to wait at most for what takes `ms` of the bot's time: that time compressed, with
// room for the pages' own loads, which are not.
constexpr int Within(int ms) {
    return ms / E2eTimeScale + 15000;
}

} // namespace tarmaq::test
