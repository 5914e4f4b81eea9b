#pragma once

#include "PageText.h"
#include "Step.h"

#include <cstdint>
#include <string>

namespace tarmaq::bot {

// The state of the game automation, owned by the bot cycle (the program has one, so one
// set for the process), touched only on the UI thread. Flags hold 0 or 1 only.
struct BotState {
    std::uint8_t LoginPhase = 0;
    std::uint8_t EntryPhase = 0;
    std::uint8_t ServicePhase = 0;
    std::uint8_t TransitPhase = 0;
    std::int32_t Step = 0;
    std::u16string BaseUrl;
    std::u16string TargetUrl;
    std::u16string WorkText;
    PageText PageLines; // the body of the page read last, as lines
    std::int32_t KeysFound = 0;
};

inline Step StepOf(const BotState& state) {
    return static_cast<Step>(state.Step);
}
inline void SetStep(BotState& state, Step step) {
    state.Step = static_cast<std::int32_t>(step);
}

// No phase running: every flag and the step back to 0.
inline void ClearPhases(BotState& state) {
    state.LoginPhase = state.EntryPhase = state.ServicePhase = state.TransitPhase = 0;
    SetStep(state, Step::None);
}

} // namespace tarmaq::bot
