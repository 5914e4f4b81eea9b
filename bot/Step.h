#pragma once

#include <cstdint>

namespace tarmaq::bot {

// Where a phase stands. The state keeps it as the signed 32-bit number it always was:
// 1 the cycle's first page (the runways, where the section counts are read), 2 the
// section's own page, and in the transit phase 3 to 6 the chain's reward, fuel, boarding
// and sending off.
enum class Step : std::int32_t {
    None = 0,
    FirstPage = 1,
    Section = 2,
    Reward = 3,
    Fuel = 4,
    Board = 5,
    Send = 6
};

} // namespace tarmaq::bot
