#pragma once

#include "BotHost.h"
#include "BotState.h"
#include "Bridge.h"
#include "PageScanner.h"

#include <deque>
#include <string>

namespace tarmaq::bot {

// Build configuration that the phases need: the portal's address and display name.
struct BotConfig {
    std::u16string PortalUrl;
    std::u16string PortalName;
};

// The bot cycle: the dispatch over the phase flags on every document-complete event,
// the two timer ticks, and the phases themselves. Every entry point passes one gate: an
// event that arrives while another is handled (during a settle wait, a read or a message
// box) is queued and handled after it, in arrival order.
class BotCycle {
public:
    static constexpr int SettleWaitMs = 800;
    static constexpr int GameLoginWaitMs = 2000;

    BotCycle(BotState& state, browser::Bridge& bridge, BotHost& host, BotConfig config);
    virtual ~BotCycle() = default;

    void WebDocumentComplete();
    void MainTimerTimer();
    void TransitTimerTimer();

    // Whether an event is being handled now (the gate is closed).
    bool Busy() const { return running_; }

    // The phase handlers. Login and service tell whether they ended the event.
    virtual bool HandleLoginPhase();
    virtual void HandleEntryPhase();
    virtual bool HandleServicePhase();
    virtual void HandleTransitPhase();

    // The portal's profile address with the login and password as query values.
    std::u16string ProfileAddress(const std::u16string& login,
                                  const std::u16string& password) const;

protected:
    BotState& state_;
    browser::Bridge& bridge_;
    BotHost& host_;
    PageScanner scanner_;
    BotConfig config_;

private:
    enum class Event { DocumentComplete, MainTick, TransitTick };
    void Post(Event event);
    void Run(Event event);
    void Dispatch();
    void DoMainTimerTick();
    void DoTransitTimerTick();
    // Stores the address in TargetUrl and starts the load; errors are dropped.
    void Navigate(std::u16string url);
    void HandOverToTransit();
    // A link step: shows the status, reads the page and, when the link is there, puts its
    // address in TargetUrl.
    bool ReadActionLink(std::u16string_view status, std::u16string_view linkId);

    std::deque<Event> queue_;
    bool running_ = false;
};

// Percent-encodes a text as a URL query value (UTF-8); ASCII letters, digits and
// "-._~" stay as they are.
std::u16string EncodeQueryValue(std::u16string_view text);

} // namespace tarmaq::bot
