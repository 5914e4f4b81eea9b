#pragma once

#include "AddressFence.h"
#include "BotHost.h"
#include "BotState.h"
#include "Bridge.h"
#include "PageScanner.h"

#include <deque>
#include <optional>
#include <string>

namespace tarmaq::bot {

// Build configuration that the phases need: the portal's address and display name, and
// the game's addresses on each way in (scheme and host, no trailing slash).
struct BotConfig {
    std::u16string PortalUrl;
    std::u16string PortalName;
    std::u16string GameUrl;
    std::u16string PortalGameUrl;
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

    void WebDocumentComplete(const browser::LoadOutcome& load = {});
    void MainTimerTimer();
    void TransitTimerTimer();
    // The pause before a failed load is tried again has ended.
    void RetryTimerTimer();

    // The addresses of a way in (0 the game site, 1 the portal; any other leaves both as
    // they are): BaseUrl and the login page in TargetUrl.
    void ChooseWayIn(int way);
    // Starts a way in: the addresses, LoginPhase 1 and the navigation to the login page.
    // Start does this once; the bot does it again when the game has logged it out.
    void Begin(int way);
    // Stops the bot: no pending retry, no transit wait, no phase, no queued event, and
    // nothing more of the stopped run's, even of a handler still inside a wait, a read or
    // a box. Begin starts a new run.
    void Stop();
    bool Stopped() const { return stopped_; }

    // Where the bot may navigate: the configured ways in only.
    const AddressFence& Fence() const { return fence_; }

    // Whether an event is being handled now (the gate is closed).
    bool Busy() const { return running_; }

    // The portal's profile address with the login and password as query values.
    std::u16string ProfileAddress(const std::u16string& login,
                                  const std::u16string& password) const;

private:
    enum class Phase { Service, Transit };
    enum class FollowedBy;
    struct LinkStep;
    static const LinkStep* FindLinkStep(Phase phase, int step);

    // The phase handlers, run by the dispatch in this order. Login and service tell
    // whether they ended the event.
    bool HandleLoginPhase();
    void HandleEntryPhase();
    bool HandleServicePhase();
    void HandleTransitPhase();

    // Reads the page and acts on its section check in line order: notEnough for every
    // line that shows too few (once when the section shows no count); true when a line
    // shows enough. A count or threshold that is no number is raised after that. The
    // threshold is the host's text, asked for at every label line.
    bool SectionShowsEnough(std::u16string_view label, std::u16string (BotHost::*threshold)(),
                            void (BotCycle::*notEnough)());
    void ProfitNotReady();
    void TransitsNotReady();
    // Step 2 of a phase: the section's own page.
    void GoToSection(std::u16string_view path);
    // The phase's link step for the current Step, when it has one: true when it ended the
    // event (its link followed, or after the reward a find taken).
    bool TakeLinkStep(Phase phase);
    // After the reward: a find on the page is taken (a key counted), and the event ends.
    bool TakeTheFind();
    // The icon's hint with the keys found so far.
    std::u16string KeysHint() const;
    void HandOverToTransit();
    // On a cycle's first page: aircraft of an earlier chain that still wait on the
    // runways (a reward, fuel, board or send link offered) are taken on from that step;
    // true when a link was followed.
    bool TakeOnLeftChain();
    // After the transit wait the reward is not there yet: look again after a pause, a few
    // times, before the step is left for the main tick. True when a look is coming.
    bool LookAgainForTheReward();
    // A chain taken on from an earlier one has stalled: the cycle goes on from its start.
    void GoOnWithTheCycle();
    // Whether a cycle may start now; outside the working hours says so, once a tick.
    bool WithinWorkingHours();
    // A settle wait; a stop or a new start that came meanwhile ends the old run's handler
    // here, as it does after every read and box.
    void Settle(int milliseconds);
    void EndIfRunIsOver() const;
    // Begin within the running cycle (a re-login), part of the same run.
    void BeginWayIn(int way);
    // The bridge as the phases use it: every read is followed by EndIfRunIsOver.
    class RunBridge : public browser::Bridge {
    public:
        RunBridge(browser::Bridge& inner, const BotCycle& cycle) : inner_(inner), cycle_(cycle) {}
        void NavigateTo(const std::u16string& url) override { inner_.NavigateTo(url); }
        std::u16string ReadDocumentProperty(const std::vector<std::u16string>& path) override;
        std::u16string ReadLocationUrl() override;
        void SetInputValue(const std::u16string& name, const std::u16string& value) override;
        void SetRedirectFence(std::function<bool(const std::u16string&)> allows) override {
            inner_.SetRedirectFence(std::move(allows));
        }

    private:
        browser::Bridge& inner_;
        const BotCycle& cycle_;
    };

    enum class EventKind { DocumentComplete, MainTick, TransitTick, RetryTick };
    struct Event {
        EventKind kind;
        browser::LoadOutcome load;
    };
    void Post(Event event);
    void Run(const Event& event);
    // Shows an error box, or only reports the error when a box is open already.
    void ShowErrorOnce(const std::string& error);
    void PageLoaded(const browser::LoadOutcome& load);
    void Dispatch();
    void DoMainTimerTick();
    void DoTransitTimerTick();
    void DoRetryTick();
    // A failed load of the bot's: tried again after a pause, or left for the main tick.
    void RetryLater(const std::u16string& reason);
    // Whether the page the bot has just loaded says the player is no longer logged in.
    bool ShowsLoggedOut(const browser::LoadOutcome& load);
    bool IsLoginPage(const browser::LoadOutcome& load);
    void NoteSessionStarted(const browser::LoadOutcome& load);
    void LogInAgain();
    // A new navigation: stores the address in TargetUrl, cancels a pending retry, loads it.
    void Navigate(std::u16string url);
    // Starts the load unless the address is outside the fence; errors are dropped.
    void Load(const std::u16string& url);
    // A link cut out of the page, its character references decoded; none when the page
    // has no such link or it leads outside the fence (then the log names it).
    std::optional<std::u16string> LinkToFollow();
    // Whether the page now shown is on the way in's own host, where its form may be filled.
    bool OnOwnHost(const std::u16string& location, const std::u16string& origin);

    BotState& state_;
    RunBridge bridge_;
    BotHost& host_;
    PageScanner scanner_;
    BotConfig config_;
    AddressFence fence_;
    std::deque<Event> queue_;
    bool running_ = false;
    bool errorBoxOpen_ = false;
    bool retryDeferred_ = false; // a retry tick came while the error box was open
    int retries_ = 0;            // tries of the current TargetUrl after its first load failed
    bool retryPending_ = false;  // the retry timer is running
    enum class RetryFor { FailedLoad, RewardLook };
    RetryFor retryFor_ = RetryFor::FailedLoad; // what the pending retry tick is for
    int rewardLooks_ = -1;        // looks for a late reward so far; -1 outside the wait's end
    bool leftChainToCheck_ = false; // the cycle's first page is still to come
    bool chainTakenOn_ = false;     // the running chain is an earlier one's, taken on
    bool stopped_ = false;
    unsigned run_ = 0;        // one more at every Stop and Begin
    unsigned handlerRun_ = 0; // the run the event being handled belongs to
    bool outsideHoursSaid_ = false; // the hint tells of the hours instead of the keys
    bool reloginAllowed_ = true; // one re-login per main period
    bool sessionStarted_ = false; // a game page was seen since the way in began
};

// Percent-encodes a text as a URL query value (UTF-8); ASCII letters, digits and
// "-._~" stay as they are.
std::u16string EncodeQueryValue(std::u16string_view text);

} // namespace tarmaq::bot
