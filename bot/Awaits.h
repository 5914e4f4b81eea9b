/*
 * Turns callback-style calls on the bridge and the host into awaitables, so a coroutine can
 * co_await a read, a wait or a box in sequence. Each function packs its call into a callable that
 * takes the completion callback and hands that on to the bridge or host. Bridge and host are
 * captured by reference, so both must outlive the await.
 */
#pragma once

#include "BotHost.h"
#include "Bridge.h"
#include "Task.h"

#include <string>
#include <utility>
#include <vector>

namespace tarmaq::bot {

// What a call with no value answers.
struct Nothing {};

// The bridge's reads and the host's waits and boxes as the bot's coroutines await them.
inline Answered<browser::ReadAnswer> ReadProperty(browser::Bridge& bridge,
                                                  std::vector<std::u16string> path) {
    // The callable owns the path, because the parameter is gone once this plain function has
    // returned.
    return Answered<browser::ReadAnswer>(
        [&bridge, path = std::move(path)](browser::ReadCallback answer) {
            bridge.ReadDocumentProperty(path, std::move(answer));
        });
}

inline Answered<browser::ReadAnswer> ReadLocation(browser::Bridge& bridge) {
    return Answered<browser::ReadAnswer>(
        [&bridge](browser::ReadCallback answer) { bridge.ReadLocationUrl(std::move(answer)); });
}

inline Answered<browser::ReadAnswer> SetInput(browser::Bridge& bridge, std::u16string name,
                                              std::u16string value) {
    return Answered<browser::ReadAnswer>(
        [&bridge, name = std::move(name), value = std::move(value)](browser::ReadCallback done) {
            bridge.SetInputValue(name, value, std::move(done));
        });
}

inline Answered<Answer<Nothing>> WaitFor(BotHost& host, int milliseconds) {
    return Answered<Answer<Nothing>>([&host, milliseconds](auto done) {
        // The host's callback brings no value, so an empty one is passed on to complete the await.
        host.Wait(milliseconds, [done = std::move(done)] { done({}); });
    });
}

inline Answered<Answer<Nothing>> LoginMessage(BotHost& host, std::u16string text) {
    return Answered<Answer<Nothing>>([&host, text = std::move(text)](auto done) {
        // Completes only when the host calls back; BotCycle::AskForEnter keeps loginBoxOpen_ set
        // until then, and main ticks are dropped meanwhile.
        host.ShowLoginMessage(text, [done = std::move(done)] { done({}); });
    });
}

} // namespace tarmaq::bot
