#include "BotCycle.h"

#include "Address.h"
#include "Awaits.h"
#include "GamePages.h"
#include "NumberText.h"
#include "TextSearch.h"

#include <utility>

namespace tarmaq::bot {

// What follows a link step once its link is in TargetUrl; the navigation comes last.
enum class BotCycle::FollowedBy { NextStep, TransitWait, EndOfService, EndOfTransit };

struct BotCycle::LinkStep {
    Phase phase;
    Step step;
    std::u16string_view status;
    std::u16string_view linkId;
    FollowedBy then;
    void (BotListener::*told)(); // what the listeners hear once the link is followed
    Step next = Step::None;      // the step after a NextStep
    // After the reward: the page, read with no status before it, may tell of a find,
    // which is taken instead; otherwise the status is shown before each line examined.
    bool findFirst = false;
    // The link must be on the section's page once its count was enough: a page without it
    // is not as the bot expects. (Accepted aircraft leave the page without its link.)
    bool watched = false;
};

const BotCycle::LinkStep* BotCycle::FindLinkStep(Phase phase, Step step) {
    // Every step of the two phases that follows an action link of the page.
    static constexpr LinkStep Steps[] = {
        {Phase::Service, Step::Section, u"Собираем прибыль...", game::ProfitAllLink,
         FollowedBy::EndOfService, &BotListener::ProfitCollected, Step::None, false,
         /* watched */ true},
        {Phase::Transit, Step::Section, u"Принимаем транзиты...", game::AllowAllLink,
         FollowedBy::TransitWait, &BotListener::Accepted, Step::None, false, /* watched */ true},
        {Phase::Transit, Step::Reward, u"Получаем награду...", game::RewardAllLink,
         FollowedBy::NextStep, &BotListener::RewardTaken, Step::Fuel},
        {Phase::Transit, Step::Fuel, u"Заправляем самолеты...", game::FuelAllLink,
         FollowedBy::NextStep, &BotListener::Fuelled, Step::Board, /* findFirst */ true},
        {Phase::Transit, Step::Board, u"Загружаем самолеты...", game::BoardAllLink,
         FollowedBy::NextStep, &BotListener::Boarded, Step::Send},
        {Phase::Transit, Step::Send, u"Отправляем самолеты...", game::StartAllLink,
         FollowedBy::EndOfTransit, &BotListener::Sent},
    };
    for (const auto& candidate : Steps)
        if (candidate.phase == phase && candidate.step == step)
            return &candidate;
    return nullptr;
}

BotCycle::BotCycle(browser::Bridge& bridge, BotHost& host, SettingsSource& settings,
                   BotConfig config)
    : host_(host), settings_(settings), config_(std::move(config)),
      gate_(host_, news_,
            {[this](BotEvent event) { return Run(std::move(event)); },
             [this] { recovery_.LoadFailed(u"страница пришла не полностью"); }}),
      bridge_(bridge), scanner_(state_.PageLines, state_.BaseUrl, bridge_),
      navigator_(state_, bridge_, news_, gate_,
                 AddressFence({config_.GameUrl, config_.PortalGameUrl, config_.PortalUrl})),
      recovery_(host_, settings_, scanner_, news_) {}

BotCycle::~BotCycle() {
    // A handler that waits goes first, while everything it uses is still there.
    gate_.StopRun();
}

void BotCycle::WebDocumentComplete(const browser::LoadOutcome& load) {
    gate_.Post({EventKind::DocumentComplete, load});
}
void BotCycle::MainTimerTimer() {
    if (loginBoxOpen_) {
        // The box still asks for "Войти": the tick is dropped, never queued behind it.
        news_.Noted(std::u16string(TickDroppedText));
        return;
    }
    askedThisPeriod_ = false; // a new main period
    gate_.Post({EventKind::MainTick, {}});
}
void BotCycle::TransitTimerTimer() {
    gate_.Post({EventKind::TransitTick, {}});
}
void BotCycle::RetryTimerTimer() {
    gate_.Post({EventKind::RetryTick, {}});
}

Task<> BotCycle::Run(BotEvent event) {
    switch (event.kind) {
    case EventKind::DocumentComplete:
        co_await PageLoaded(event.load);
        break;
    case EventKind::MainTick:
        co_await DoMainTimerTick();
        break;
    case EventKind::TransitTick:
        DoTransitTimerTick();
        break;
    case EventKind::RetryTick:
        DoRetryTick();
        break;
    }
}

bool BotCycle::BetweenCycles() const {
    return !gate_.Busy() && !gate_.Stopped() && !transitWaitArmed_ && !recovery_.RetryPending() &&
           state_.LoginPhase == 0 && state_.EntryPhase == 0 && state_.ServicePhase == 0 &&
           state_.TransitPhase == 0;
}

Task<> BotCycle::PageLoaded(const browser::LoadOutcome& load) {
    if (load.kind == browser::LoadOutcome::Kind::Superseded)
        co_return; // another navigation has replaced this page; its own load will follow
    pageWatched_ = false;
    pagePath_ = PathOf(load.url.empty() ? state_.TargetUrl : load.url);
    if (load.byBot) {
        if (IsFailedLoad(load)) {
            recovery_.LoadFailed(FailureReason(load));
            co_return;
        }
        recovery_.PageCame();
    }
    const bool refused = co_await recovery_.RefusesWayIn(load, state_);
    if (refused) {
        if (load.byBot)
            recovery_.PageRead();
        co_await WayInRefused();
        co_return;
    }
    if (load.byBot) {
        const bool loggedOut = co_await recovery_.ShowsLoggedOut(load, state_);
        if (loggedOut && recovery_.ReloginAllowed()) {
            LogInAgain();
            co_return;
        }
    }
    if (load.byBot && ShowsGameLoginForm(load)) {
        // Logged out once more after this period's re-login: the form is filled where it
        // stands, and the player asked about it as the period allows.
        recovery_.WayInBegun();
        ClearPhases(state_);
        state_.LoginPhase = 1;
    }
    co_await recovery_.NoteSessionStarted(load, state_);
    // What the game shows once the player is in; a login page is never the game's page.
    pageWatched_ = recovery_.InTheGame() && load.kind == browser::LoadOutcome::Kind::Succeeded &&
                   load.httpStatus < 400;
    if (pageWatched_)
        pageWatched_ = co_await recovery_.IsGamePage(load, state_);
    const unsigned loads = navigator_.Loads();
    waitingForUser_ = false;
    co_await Dispatch();
    // Nothing navigated and nothing will but the main tick: the cycle is left there (told
    // once for each page that leaves it so).
    if (navigator_.Loads() == loads && loadsAtStall_ != loads && !waitingForUser_ &&
        !transitWaitArmed_ && !recovery_.RetryPending() &&
        (state_.ServicePhase == 1 || state_.TransitPhase == 1)) {
        loadsAtStall_ = loads;
        news_.LeftForMainTick();
    }
    // Counted as loaded only once it could be read: a page without a body is tried again
    // at most as often as any failed page.
    if (load.byBot)
        recovery_.PageRead();
}

Task<> BotCycle::Dispatch() {
    if (state_.LoginPhase == 1) {
        co_await Settle(SettleWaitMs);
        const bool ended = co_await HandleLoginPhase();
        if (ended)
            co_return;
    }
    if (state_.EntryPhase == 1) {
        co_await Settle(SettleWaitMs);
        HandleEntryPhase();
        co_return;
    }
    if (state_.ServicePhase == 1) {
        co_await Settle(SettleWaitMs);
        const bool ended = co_await HandleServicePhase();
        if (ended)
            co_return;
    }
    if (state_.TransitPhase == 1) {
        co_await Settle(SettleWaitMs);
        co_await HandleTransitPhase();
    }
}

Task<> BotCycle::Settle(int milliseconds) {
    co_await WaitFor(host_, milliseconds);
}

Task<> BotCycle::DoMainTimerTick() {
    if (recovery_.WaitsForEnter() && askedThisPeriod_) {
        news_.Noted(std::u16string(TickDroppedText)); // queued before this period's ask
        co_return;
    }
    if (!WithinWorkingHours())
        co_return; // no cycle starts; a chain under way is finished by its own steps
    if (const auto way = std::exchange(wayInAtHours_, std::nullopt)) {
        BeginStartsCycle(*way); // the Start's, deferred to the hours
        co_return;
    }
    if (recovery_.WaitsForEnter()) {
        const bool asked = co_await AskAgainForEnter();
        if (asked)
            co_return;
    }
    news_.CycleBegun(CycleStart::MainTick, wayUnderWay_);
    watch_.NewCycle();
    recovery_.NewMainPeriod();
    leftChainToCheck_ = true;
    chainTakenOn_ = false;
    state_.TargetUrl = JoinAddress(state_.BaseUrl, game::RunwaysPath);
    state_.ServicePhase = 1;
    SetStep(state_, Step::FirstPage);
    Navigate(state_.TargetUrl);
}

void BotCycle::DoTransitTimerTick() {
    recovery_.RewardDue();
    state_.TargetUrl = JoinAddress(state_.BaseUrl, game::RunwaysPath);
    SetStep(state_, Step::Reward);
    Navigate(state_.TargetUrl);
    SetTransitWait(false);
}

void BotCycle::DoRetryTick() {
    switch (recovery_.RetryTick()) {
    case Recovery::Due::Nothing:
        break;
    case Recovery::Due::RewardLook:
        Navigate(JoinAddress(state_.BaseUrl, game::RunwaysPath)); // still at the reward
        break;
    case Recovery::Due::Reload:
        navigator_.Load(state_.TargetUrl);
        break;
    }
}

void BotCycle::LogInAgain() {
    recovery_.LoggingInAgain();
    // A tick of the transit wait belongs to the session that ended.
    SetTransitWait(false);
    BeginWayIn(settings_.Settings().way);
    news_.UserNotified(u"Сессия завершена, авторизуемся заново..."); // the window may be hidden
}

Task<bool> BotCycle::AskAgainForEnter() {
    const auto location = co_await ReadLocation(bridge_);
    if (Pos(game::GameLoginAddressMark, location) <= 0 ||
        !navigator_.OnOwnHost(location, config_.GameUrl))
        co_return false;
    news_.CycleBegun(CycleStart::MainTick, wayUnderWay_);
    recovery_.NewMainPeriod();
    co_await FillGameLoginForm();
    news_.StatusSaid(StatusOf(StatusKind::WaitingForEnter));
    co_await AskForEnter();
    co_return true;
}

Task<> BotCycle::FillGameLoginForm() {
    co_await SetInput(bridge_, std::u16string(game::GameLoginField), settings_.Settings().login);
    co_await SetInput(bridge_, std::u16string(game::PasswordField), settings_.Settings().password);
}

Task<> BotCycle::AskForEnter() {
    news_.WaitingForLogin();
    if (std::exchange(askedThisPeriod_, true)) {
        news_.StatusSaid(StatusOf(StatusKind::WaitingForEnter));
        co_return;
    }
    // Closed with the box, or when a stop drops the wait for it.
    struct BoxOpen {
        bool& open;
        explicit BoxOpen(bool& flag) : open(flag) { open = true; }
        ~BoxOpen() { open = false; }
        BoxOpen(const BoxOpen&) = delete;
        BoxOpen& operator=(const BoxOpen&) = delete;
    } boxOpen(loginBoxOpen_);
    co_await LoginMessage(host_, u"Для входа в игру, нажмите кнопку 'Войти' на странице игры.");
}

bool BotCycle::ShowsGameLoginForm(const browser::LoadOutcome& load) const {
    return settings_.Settings().way != WayIn::Portal && state_.LoginPhase == 0 &&
           state_.EntryPhase == 0 && (state_.ServicePhase == 1 || state_.TransitPhase == 1) &&
           load.kind == browser::LoadOutcome::Kind::Succeeded &&
           Pos(game::GameLoginAddressMark, load.url) > 0 &&
           navigator_.OnOwnHost(load.url, config_.GameUrl);
}

Task<> BotCycle::WayInRefused() {
    if (recovery_.RefusedTwice()) {
        news_.LoginRefused();
        host_.StopForRefusedLogin(std::u16string(LoginRefusedText));
        co_await WhileCurrent{};
        co_return;
    }
    news_.StatusSaid(StatusOf(StatusKind::LoginFailed));
    SetTransitWait(false);
    if (settings_.Settings().way == WayIn::Portal) {
        BeginWayIn(
            WayIn::Portal); // once more by itself, with the login and password as they are now
        co_return;
    }
    // The game's form is on the page again, with the game's own word on what was wrong:
    // filled once more for the user, who may have mended the login or password meanwhile,
    // and asked again: this answers the user's own "Войти", not a tick.
    askedThisPeriod_ = false;
    recovery_.WayInBegun();
    ClearPhases(state_);
    state_.LoginPhase = 1;
    co_await Dispatch();
}

void BotCycle::PageLacks(std::u16string_view marker) {
    if (!pageWatched_ || !watch_.Missing(marker))
        return;
    const auto text = PageChangedText(pagePath_, marker);
    const auto copy = host_.KeepPageCopy(pagePath_, state_.PageLines.Text());
    news_.StatusSaid(Status::PageChanged(pagePath_, std::u16string(marker)));
    news_.UserNotified(text); // the player may not be at the window for days
    news_.PageChanged(pagePath_, std::u16string(marker), copy);
}

void BotCycle::PageHas(std::u16string_view marker) {
    if (!watch_.Found(marker))
        return;
    news_.StatusSaid(StatusOf(StatusKind::PagesAsExpected));
    news_.PagesAsExpected();
}

void BotCycle::SetTransitWait(bool armed) {
    if (armed && !transitWaitArmed_)
        news_.TransitWaitArmed();
    transitWaitArmed_ = armed;
    host_.SetTransitTimerEnabled(armed);
}

void BotCycle::ChooseWayIn(WayIn way) {
    switch (way) {
    case WayIn::GameSite:
        state_.BaseUrl = config_.GameUrl;
        state_.TargetUrl = JoinAddress(state_.BaseUrl, game::LoginPath);
        break;
    case WayIn::Portal:
        state_.BaseUrl = config_.PortalGameUrl;
        state_.TargetUrl = JoinAddress(config_.PortalUrl, game::PortalLoginPath);
        break;
    case WayIn::None:
        break; // no way in chosen: both keep their values
    }
}

void BotCycle::Begin(WayIn way) {
    // A new run: what an earlier one still had under way is dropped where it waits.
    gate_.BeginRun();
    recovery_.NewRun();
    SetTransitWait(false);
    askedThisPeriod_ = false;
    wayInAtHours_.reset();
    // Outside the working hours the Start has saved and waits: its way in, and its cycle,
    // begin at the first main tick inside them, never before.
    if (!WithinWorkingHours()) {
        wayInAtHours_ = way;
        wayUnderWay_ = way;
        return;
    }
    BeginStartsCycle(way);
}

void BotCycle::BeginStartsCycle(WayIn way) {
    news_.CycleBegun(CycleStart::Start, way);
    watch_.NewCycle();
    BeginWayIn(way);
}

void BotCycle::BeginWayIn(WayIn way) {
    askedThisPeriod_ = false; // a new way in asks for "Войти" anew
    recovery_.WayInBegun();
    leftChainToCheck_ = true;
    chainTakenOn_ = false;
    ChooseWayIn(way);
    wayUnderWay_ = way;
    loginUnderWay_ = settings_.Settings().login;
    news_.WayInBegun(way, loginUnderWay_);
    state_.LoginPhase = 1;
    // Nothing of an earlier way in (its cookies above all) goes with this one's requests:
    // a login the game refuses is refused, even where an old session would still let in.
    bridge_.ForgetSession();
    Navigate(state_.TargetUrl);
}

void BotCycle::Stop() {
    gate_.StopRun();
    wayInAtHours_.reset();
    ClearPhases(state_);
    if (std::exchange(outsideHoursSaid_, false))
        news_.HintSet(KeysHint());
    leftChainToCheck_ = false;
    chainTakenOn_ = false;
    recovery_.Stop();
    SetTransitWait(false);
    news_.Stopped();
}

void BotCycle::Navigate(std::u16string url) {
    recovery_.NewAddress();
    navigator_.Navigate(std::move(url));
}

std::u16string BotCycle::ProfileAddress(const std::u16string& login,
                                        const std::u16string& password) const {
    // Encoded so that "&", "#", "+", "%" or a space in a password cannot end the value
    // early or spill into other parameters.
    auto address = JoinAddress(config_.PortalUrl, game::PortalProfilePath);
    address += u"?";
    address += game::ProfileLoginKey;
    address += u"=" + EncodeQueryValue(login) + u"&";
    address += game::ProfilePasswordKey;
    address += u"=" + EncodeQueryValue(password);
    return address;
}

Task<bool> BotCycle::HandleLoginPhase() {
    if (settings_.Settings().way == WayIn::Portal) {
        std::vector<std::u16string> title{u"document", u"title"};
        state_.WorkText = co_await ReadProperty(bridge_, std::move(title));
        bool onLoginPage = Pos(game::PortalLoginTitleMark, state_.WorkText) > 0;
        if (onLoginPage) {
            const auto location = co_await ReadLocation(bridge_);
            onLoginPage = navigator_.OnOwnHost(location, config_.PortalUrl);
        }
        if (onLoginPage) {
            co_await SetInput(bridge_, std::u16string(game::PortalLoginField),
                              settings_.Settings().login);
            co_await SetInput(bridge_, std::u16string(game::PasswordField),
                              settings_.Settings().password);
            news_.StatusSaid(Status::PortalLogin(config_.PortalName));
            Navigate(ProfileAddress(settings_.Settings().login, settings_.Settings().password));
            state_.LoginPhase = 0;
            state_.EntryPhase = 1;
            co_return true;
        }
        state_.LoginPhase = 0;
        state_.EntryPhase = 1;
        co_return false;
    }

    const auto location = co_await ReadLocation(bridge_);
    if (Pos(game::GameLoginAddressMark, location) > 0 &&
        navigator_.OnOwnHost(location, config_.GameUrl)) {
        co_await Settle(GameLoginWaitMs);
        // The page may have gone elsewhere by itself during the wait.
        const auto after = co_await ReadLocation(bridge_);
        if (!navigator_.OnOwnHost(after, config_.GameUrl))
            co_return true;
        co_await FillGameLoginForm();
        news_.StatusSaid(StatusOf(StatusKind::GameLogin));
        state_.ServicePhase = 1;
        SetStep(state_, Step::FirstPage);
        state_.LoginPhase = 0;
        waitingForUser_ = true;
        recovery_.UserAskedToLogIn();
        co_await AskForEnter();
        co_return true;
    }
    state_.LoginPhase = 0;
    state_.ServicePhase = 1;
    SetStep(state_, Step::FirstPage);
    co_return false;
}

void BotCycle::HandleEntryPhase() {
    news_.StatusSaid(StatusOf(StatusKind::EnteringGame));
    Navigate(JoinAddress(config_.PortalUrl, game::PortalEnterPath));
    state_.EntryPhase = 0;
    state_.ServicePhase = 1;
    SetStep(state_, Step::FirstPage);
}

void BotCycle::HandOverToTransit() {
    if (settings_.Settings().transitChecked) {
        state_.TransitPhase = 1;
        SetStep(state_, Step::FirstPage);
    }
}

Task<bool> BotCycle::SectionShowsEnough(Section section, std::u16string BotSettings::*threshold,
                                        void (BotCycle::*notEnough)()) {
    co_await scanner_.LoadPageLines();
    const auto label = section == Section::Service ? game::ServiceLabel : game::DispatcherLabel;
    const auto check =
        scanner_.CheckSectionCount(label, [&] { return settings_.Settings().*threshold; });
    if (check.lastCut)
        state_.WorkText = *check.lastCut;
    const auto name = section == Section::Service ? game::ServiceName : game::DispatcherName;
    if (check.findings.empty() && !check.failure)
        PageLacks(name); // the menu the cycle reads has no such section
    else
        PageHas(name);
    for (const auto& finding : check.findings) {
        const bool enough = finding.verdict == SectionCount::Enough;
        news_.CountRead(section, finding.count, enough);
        if (enough)
            co_return true;
        (this->*notEnough)();
    }
    if (check.failure)
        std::rethrow_exception(check.failure);
    co_return false;
}

void BotCycle::ProfitNotReady() {
    news_.StatusSaid(Status::ProfitNotReady(settings_.Settings().serviceThreshold));
    state_.ServicePhase = 0;
    HandOverToTransit();
}

void BotCycle::TransitsNotReady() {
    news_.StatusSaid(Status::TransitsNotReady(settings_.Settings().transitThreshold));
    state_.TransitPhase = 0;
}

void BotCycle::GoToSection(std::u16string_view path) {
    state_.TargetUrl = JoinAddress(state_.BaseUrl, path);
    SetStep(state_, Step::Section);
    firstPageOfSection_ = true;
    Navigate(state_.TargetUrl);
}

Task<bool> BotCycle::TakeLinkStep(Phase phase) {
    const LinkStep* const step = FindLinkStep(phase, StepOf(state_));
    if (!step)
        co_return false;
    const auto status = Status::Step(std::u16string(step->status));
    std::optional<std::u16string> cut;
    if (step->findFirst) {
        co_await scanner_.LoadPageLines();
        if (TakeTheFind())
            co_return true;
        cut = scanner_.FindActionLink(step->linkId, [&] { news_.StatusSaid(status); });
    } else {
        news_.StatusSaid(status);
        co_await scanner_.LoadPageLines();
        cut = scanner_.FindActionLink(step->linkId);
    }
    const bool watched = step->watched && std::exchange(firstPageOfSection_, false);
    if (!cut) {
        if (watched)
            PageLacks(step->linkId);
        co_return false;
    }
    if (watched)
        PageHas(step->linkId);
    state_.WorkText = std::move(*cut);
    const auto link = navigator_.LinkToFollow(state_.WorkText);
    if (!link)
        co_return false;
    state_.TargetUrl = *link;
    (news_.*(step->told))();
    switch (step->then) {
    case FollowedBy::NextStep:
        SetStep(state_, step->next);
        break;
    case FollowedBy::TransitWait:
        SetTransitWait(true); // the step stays: the timer's tick moves it on
        break;
    case FollowedBy::EndOfService:
        state_.ServicePhase = 0;
        HandOverToTransit();
        break;
    case FollowedBy::EndOfTransit:
        state_.TransitPhase = 0;
        if (std::exchange(chainTakenOn_, false)) {
            // The earlier chain is gone: this cycle goes on from its service check, on the
            // runways page the send link returns.
            state_.ServicePhase = 1;
            SetStep(state_, Step::FirstPage);
        }
        break;
    }
    Navigate(state_.TargetUrl);
    co_return true;
}

std::u16string BotCycle::KeysHint() const {
    return state_.KeysFound > 0 ? u"Tarmaq Bot\nНайдено ключей: " + IntToText(state_.KeysFound)
                                : u"Tarmaq Bot";
}

bool BotCycle::TakeTheFind() {
    if (!scanner_.PageTextContains(game::FoundMark))
        return false;
    const bool key = scanner_.PageTextContains(game::KeyFoundMark);
    news_.AwardAsked(key);
    if (key) {
        ++state_.KeysFound;
        const auto count = IntToText(state_.KeysFound);
        news_.KeysCounted(u"Найдено ключей: " + count);
        news_.HintSet(KeysHint());
    }
    Navigate(JoinAddress(state_.BaseUrl, game::AwardPath));
    return true;
}

Task<bool> BotCycle::HandleServicePhase() {
    if (StepOf(state_) == Step::FirstPage) {
        if (leftChainToCheck_) {
            // The first page of a cycle; after the way in, the hours may not have begun.
            if (!WithinWorkingHours()) {
                leftChainToCheck_ = false;
                state_.ServicePhase = 0;
                co_return true;
            }
            const bool takenOn = co_await TakeOnLeftChain();
            if (takenOn)
                co_return true;
        }
        news_.StatusSaid(StatusOf(StatusKind::CheckingProfit));
        const bool enough = co_await SectionShowsEnough(
            Section::Service, &BotSettings::serviceThreshold, &BotCycle::ProfitNotReady);
        if (enough) {
            GoToSection(game::ServicePath);
            co_return true;
        }
    }
    const bool followed = co_await TakeLinkStep(Phase::Service);
    co_return followed;
}

Task<> BotCycle::HandleTransitPhase() {
    if (StepOf(state_) == Step::FirstPage) {
        news_.StatusSaid(StatusOf(StatusKind::CheckingTransits));
        const bool enough = co_await SectionShowsEnough(
            Section::Dispatcher, &BotSettings::transitThreshold, &BotCycle::TransitsNotReady);
        if (enough) {
            GoToSection(game::DispatcherPath);
            co_return;
        }
    }
    const bool followed = co_await TakeLinkStep(Phase::Transit);
    if (followed)
        co_return;
    if (recovery_.LookAgainForTheReward(StepOf(state_)))
        co_return;
    if (std::exchange(chainTakenOn_, false))
        GoOnWithTheCycle();
}

bool BotCycle::WithinWorkingHours() {
    const WorkHours hours = settings_.Settings().hours;
    if (hours.Allows(host_.MinuteOfDay())) {
        if (std::exchange(outsideHoursSaid_, false))
            news_.HintSet(KeysHint());
        return true;
    }
    const auto status = Status::OutsideHours(ClockText(hours.from));
    news_.StatusSaid(status);
    news_.HintSet(u"Tarmaq Bot\n" + StatusText(status));
    outsideHoursSaid_ = true;
    news_.OutsideWorkingHours();
    return false;
}

Task<bool> BotCycle::TakeOnLeftChain() {
    // Only with transit handling on; the cycle's own check follows when nothing is left.
    if (!settings_.Settings().transitChecked) {
        leftChainToCheck_ = false;
        co_return false;
    }
    co_await scanner_.LoadPageLines();
    leftChainToCheck_ = false; // read: a failed read leaves it for the page's next try
    // Each link the runways page offers for aircraft standing at that step, in chain order.
    static constexpr struct {
        std::u16string_view linkId;
        Step step;
    } LeftAt[] = {{game::RewardAllLink, Step::Reward},
                  {game::FuelAllLink, Step::Fuel},
                  {game::BoardAllLink, Step::Board},
                  {game::StartAllLink, Step::Send}};
    for (const auto& left : LeftAt) {
        const std::u16string_view linkId = left.linkId;
        const Step step = left.step;
        if (!scanner_.PageTextContains(linkId))
            continue;
        const auto service = state_.ServicePhase, transit = state_.TransitPhase;
        const auto stepBefore = state_.Step;
        state_.ServicePhase = 0;
        state_.TransitPhase = 1;
        SetStep(state_, step);
        chainTakenOn_ = true;
        const bool followed = co_await TakeLinkStep(Phase::Transit);
        if (!followed) {
            // Not to be followed after all (outside the game): the next step's, if any.
            chainTakenOn_ = false;
            state_.ServicePhase = service;
            state_.TransitPhase = transit;
            state_.Step = stepBefore;
            continue;
        }
        // These are the aircraft a transit wait still armed would look for.
        SetTransitWait(false);
        recovery_.ForgetTheReward();
        news_.LeftChainTakenOn(step);
        news_.Noted(u"На полосах ждут самолеты прошлой цепочки: доводим их до вылета");
        co_return true;
    }
    co_return false;
}

void BotCycle::GoOnWithTheCycle() {
    news_.Noted(u"Самолеты прошлой цепочки не отправлены: продолжаем цикл");
    state_.TransitPhase = 0;
    state_.ServicePhase = 1;
    SetStep(state_, Step::FirstPage);
    Navigate(JoinAddress(state_.BaseUrl, game::RunwaysPath));
}

} // namespace tarmaq::bot
