#pragma once

#include "BotHost.h"
#include "BotListeners.h"
#include "BotSettings.h"
#include "BotState.h"
#include "Bridge.h"
#include "EventGate.h"
#include "Navigator.h"
#include "PageScanner.h"
#include "PageWatch.h"
#include "Recovery.h"
#include "Task.h"

#include <optional>
#include <string>
#include <string_view>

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
// the two timer ticks, and the phases themselves. It owns the bot's state. Its entry
// points pass the one-event gate (EventGate); failed loads and ended sessions go to
// Recovery; every navigation goes through the Navigator's fence.
class BotCycle {
public:
    static constexpr int SettleWaitMs = 800;
    static constexpr int GameLoginWaitMs = 2000;
    // The status line while the game's form waits for the player, asked again at a tick.
    static constexpr std::u16string_view WaitingForEnterText = u"Ждем нажатия кнопки 'Войти'...";
    // The log's line for a main tick that came while the bot waited for "Войти".
    static constexpr std::u16string_view TickDroppedText = u"Цикл по таймеру пропущен: ждем входа";

    BotCycle(browser::Bridge& bridge, BotHost& host, SettingsSource& settings, BotConfig config);
    ~BotCycle();
    BotCycle(const BotCycle&) = delete;
    BotCycle& operator=(const BotCycle&) = delete;

    void WebDocumentComplete(const browser::LoadOutcome& load = {});
    void MainTimerTimer();
    void TransitTimerTimer();
    // The pause before a failed load is tried again has ended.
    void RetryTimerTimer();

    // The addresses of a way in (none leaves both as they are): BaseUrl and the login
    // page in TargetUrl.
    void ChooseWayIn(WayIn way);
    // Starts a way in: the addresses, LoginPhase 1 and the navigation to the login page.
    // Start does this once; the bot does it again when the game has logged it out.
    void Begin(WayIn way);
    // Stops the bot: no pending retry, no transit wait, no phase, no queued event, and
    // nothing more of the stopped run's: a handler still waiting for a wait, a read or a
    // box is dropped there. Begin starts a new run.
    void Stop();
    bool Stopped() const { return gate_.Stopped(); }

    // Whether an event is being handled now (the gate is closed).
    bool Busy() const { return gate_.Busy(); }
    // Called whenever the bot is done with its events after a handler that had waited.
    void SetOnIdle(std::function<void()> idle) { gate_.SetOnIdle(std::move(idle)); }
    // Whether the bot waits for its main tick and for nothing else: no event under way, no
    // phase, no retry, no transit wait.
    bool BetweenCycles() const;

    // Where the bot may navigate: the configured ways in only.
    const AddressFence& Fence() const { return navigator_.Fence(); }

    // The way in under way and the login it began with, as they were when it began: what
    // the reports name, whatever the controls say meanwhile. None before the first.
    WayIn WayUnderWay() const { return wayUnderWay_; }
    const std::u16string& LoginUnderWay() const { return loginUnderWay_; }
    // On the game's site: the form is filled and the bot waits for the player's "Войти".
    bool WaitingForEnter() const { return recovery_.WaitsForEnter(); }

    // Everyone who wants to hear what the bot does.
    void AddListener(BotListener& listener) { news_.Add(listener); }

    BotState& State() { return state_; }
    const BotState& State() const { return state_; }

    // The portal's profile address with the login and password as query values.
    std::u16string ProfileAddress(const std::u16string& login,
                                  const std::u16string& password) const;

private:
    enum class Phase { Service, Transit };
    enum class FollowedBy;
    struct LinkStep;
    static const LinkStep* FindLinkStep(Phase phase, Step step);

    // The gate's handler and what each kind of event does.
    Task<> Run(BotEvent event);
    Task<> PageLoaded(const browser::LoadOutcome& load);
    Task<> Dispatch();
    Task<> DoMainTimerTick();
    void DoTransitTimerTick();
    void DoRetryTick();
    void LogInAgain();
    // The game's form is filled: the player is asked to press "Войти" (the box and the
    // message beside the icon), once a main period at most; after that the status says so.
    Task<> AskForEnter();
    // A main tick while the form waits for the player: filled again on the page as it is
    // and asked again, no load that would empty it. False when the form is gone.
    Task<bool> AskAgainForEnter();
    // The game's form gets the login and password as they are now.
    Task<> FillGameLoginForm();
    // A page of the bot's, on the game's site and past the way in, shows the game's login
    // form: the way in begins again on this very page.
    bool ShowsGameLoginForm(const browser::LoadOutcome& load) const;
    // The page shows the way in under way refused: once more, or after two the bot stops.
    Task<> WayInRefused();
    // The fixed points of the game's pages: a point looked for on the page and missed, or
    // found; a change is said once it is missed in a second cycle.
    void PageLacks(std::u16string_view marker);
    void PageHas(std::u16string_view marker);

    // The phase handlers, run by the dispatch in this order. Login and service tell
    // whether they ended the event.
    Task<bool> HandleLoginPhase();
    void HandleEntryPhase();
    Task<bool> HandleServicePhase();
    Task<> HandleTransitPhase();

    // Reads the page and acts on its section check in line order: notEnough for every
    // line that shows too few (once when the section shows no count); true when a line
    // shows enough. A count or threshold that is no number is raised after that. The
    // threshold is the setting's text, read at every label line.
    Task<bool> SectionShowsEnough(Section section, std::u16string BotSettings::*threshold,
                                  void (BotCycle::*notEnough)());
    void ProfitNotReady();
    void TransitsNotReady();
    // Step 2 of a phase: the section's own page.
    void GoToSection(std::u16string_view path);
    // The phase's link step for the current Step, when it has one: true when it ended the
    // event (its link followed, or after the reward a find taken).
    Task<bool> TakeLinkStep(Phase phase);
    // After the reward: a find on the page is taken (a key counted), and the event ends.
    bool TakeTheFind();
    // The icon's hint with the keys found so far.
    std::u16string KeysHint() const;
    void HandOverToTransit();
    // On a cycle's first page: aircraft of an earlier chain that still wait on the
    // runways (a reward, fuel, board or send link offered) are taken on from that step;
    // true when a link was followed.
    Task<bool> TakeOnLeftChain();
    // A chain taken on from an earlier one has stalled: the cycle goes on from its start.
    void GoOnWithTheCycle();
    // Whether a cycle may start now; outside the working hours says so, once a tick.
    bool WithinWorkingHours();
    // The transit wait on the host's timer; switching it on while it runs keeps its time.
    void SetTransitWait(bool armed);
    // A settle wait; a stop or a new start that comes meanwhile drops the old run's
    // handler here, as it does at every read and box.
    Task<> Settle(int milliseconds);
    // Begin within the running cycle (a re-login), part of the same run.
    // The Start's cycle and its way in.
    void BeginStartsCycle(WayIn way);
    void BeginWayIn(WayIn way);
    // A new navigation: a retry still pending belongs to the page it replaces.
    void Navigate(std::u16string url);

    BotState state_;
    BotHost& host_;
    SettingsSource& settings_;
    BotConfig config_;
    BotListeners news_;
    EventGate gate_;
    browser::Bridge& bridge_;
    PageScanner scanner_;
    Navigator navigator_;
    Recovery recovery_;
    PageWatch watch_;
    bool pageWatched_ = false;        // the page loaded with success and is no login page
    std::u16string pagePath_;         // the path of the page being handled
    bool firstPageOfSection_ = false; // the section's page after its count was enough
    bool leftChainToCheck_ = false;   // the cycle's first page is still to come
    bool chainTakenOn_ = false;       // the running chain is an earlier one's, taken on
    bool outsideHoursSaid_ = false;   // the hint tells of the hours instead of the keys
    bool transitWaitArmed_ = false;
    bool waitingForUser_ = false; // the game's login form waits for the user's "Войти"
    unsigned loadsAtStall_ = ~0u; // the navigation after which the cycle was last left
    WayIn wayUnderWay_ = WayIn::None;
    std::u16string loginUnderWay_;
    bool loginBoxOpen_ = false;    // the box asking for "Войти" is open
    bool askedThisPeriod_ = false; // the player was asked for "Войти" in this main period
    // A Start outside the working hours: its way in waits for the first main tick inside them.
    std::optional<WayIn> wayInAtHours_;
};

} // namespace tarmaq::bot
