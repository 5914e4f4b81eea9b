#include "BotCycle.h"

#include "Address.h"
#include "GamePages.h"
#include "NumberText.h"
#include "TextSearch.h"

#include <utility>

namespace tarmaq::bot {

// What follows a link step once its link is in TargetUrl; the navigation comes last.
enum class BotCycle::FollowedBy { NextStep, TransitWait, EndOfService, EndOfTransit };

struct BotCycle::LinkStep {
    Phase phase;
    int step;
    std::u16string_view status;
    std::u16string_view linkId;
    FollowedBy then;
    void (BotListener::*told)(); // what the listeners hear once the link is followed
    int next = 0;                // the Step after a NextStep
    // After the reward: the page, read with no status before it, may tell of a find,
    // which is taken instead; otherwise the status is shown before each line examined.
    bool findFirst = false;
    // The link must be on the section's page once its count was enough: a page without it
    // is not as the bot expects. (Accepted aircraft leave the page without its link.)
    bool watched = false;
};

const BotCycle::LinkStep* BotCycle::FindLinkStep(Phase phase, int step) {
    // Every step of the two phases that follows an action link of the page.
    static constexpr LinkStep Steps[] = {
        {Phase::Service, 2, u"Собираем прибыль...", game::ProfitAllLink, FollowedBy::EndOfService,
         &BotListener::ProfitCollected, 0, false, /* watched */ true},
        {Phase::Transit, 2, u"Принимаем транзиты...", game::AllowAllLink, FollowedBy::TransitWait,
         &BotListener::Accepted, 0, false, /* watched */ true},
        {Phase::Transit, 3, u"Получаем награду...", game::RewardAllLink, FollowedBy::NextStep,
         &BotListener::RewardTaken, 4},
        {Phase::Transit, 4, u"Заправляем самолеты...", game::FuelAllLink, FollowedBy::NextStep,
         &BotListener::Fuelled, 5, /* findFirst */ true},
        {Phase::Transit, 5, u"Загружаем самолеты...", game::BoardAllLink, FollowedBy::NextStep,
         &BotListener::Boarded, 6},
        {Phase::Transit, 6, u"Отправляем самолеты...", game::StartAllLink, FollowedBy::EndOfTransit,
         &BotListener::Sent},
    };
    for (const auto& candidate : Steps)
        if (candidate.phase == phase && candidate.step == step)
            return &candidate;
    return nullptr;
}

BotCycle::BotCycle(browser::Bridge& bridge, BotHost& host, BotConfig config)
    : host_(host), config_(std::move(config)),
      gate_(host_, news_,
            {[this](const BotEvent& event) { Run(event); },
             [this] { recovery_.LoadFailed(u"страница пришла не полностью"); }}),
      bridge_(bridge, gate_), scanner_(state_.PageLines, state_.BaseUrl, bridge_),
      navigator_(state_, bridge_, host_, gate_,
                 AddressFence({config_.GameUrl, config_.PortalGameUrl, config_.PortalUrl})),
      recovery_(host_, scanner_, news_) {}

void BotCycle::WebDocumentComplete(const browser::LoadOutcome& load) {
    gate_.Post({EventKind::DocumentComplete, load});
}
void BotCycle::MainTimerTimer() {
    gate_.Post({EventKind::MainTick, {}});
}
void BotCycle::TransitTimerTimer() {
    gate_.Post({EventKind::TransitTick, {}});
}
void BotCycle::RetryTimerTimer() {
    gate_.Post({EventKind::RetryTick, {}});
}

void BotCycle::Run(const BotEvent& event) {
    switch (event.kind) {
    case EventKind::DocumentComplete:
        PageLoaded(event.load);
        break;
    case EventKind::MainTick:
        DoMainTimerTick();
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

void BotCycle::PageLoaded(const browser::LoadOutcome& load) {
    if (load.kind == browser::LoadOutcome::Kind::Superseded)
        return; // another navigation has replaced this page; its own load will follow
    pageWatched_ = false;
    pagePath_ = PathOf(load.url.empty() ? state_.TargetUrl : load.url);
    if (load.byBot) {
        if (IsFailedLoad(load)) {
            recovery_.LoadFailed(FailureReason(load));
            return;
        }
        recovery_.PageCame();
    }
    if (recovery_.RefusesWayIn(load, state_)) {
        if (load.byBot)
            recovery_.PageRead();
        WayInRefused();
        return;
    }
    if (load.byBot && recovery_.ShowsLoggedOut(load, state_) && recovery_.ReloginAllowed()) {
        LogInAgain();
        return;
    }
    recovery_.NoteSessionStarted(load, state_);
    // What the game shows once the player is in; a login page is never the game's page.
    pageWatched_ = recovery_.InTheGame() && load.kind == browser::LoadOutcome::Kind::Succeeded &&
                   load.httpStatus < 400 && recovery_.IsGamePage(load, state_);
    const unsigned loads = navigator_.Loads();
    waitingForUser_ = false;
    Dispatch();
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

void BotCycle::Dispatch() {
    if (state_.LoginPhase == 1) {
        Settle(SettleWaitMs);
        if (HandleLoginPhase())
            return;
    }
    if (state_.EntryPhase == 1) {
        Settle(SettleWaitMs);
        HandleEntryPhase();
        return;
    }
    if (state_.ServicePhase == 1) {
        Settle(SettleWaitMs);
        if (HandleServicePhase())
            return;
    }
    if (state_.TransitPhase == 1) {
        Settle(SettleWaitMs);
        HandleTransitPhase();
    }
}

void BotCycle::Settle(int milliseconds) {
    host_.Wait(milliseconds);
    gate_.EndIfRunIsOver();
}

void BotCycle::DoMainTimerTick() {
    if (!WithinWorkingHours())
        return; // no cycle starts; a chain under way is finished by its own steps
    news_.CycleBegun(CycleStart::MainTick, host_.AuthItem());
    watch_.NewCycle();
    recovery_.NewMainPeriod();
    leftChainToCheck_ = true;
    chainTakenOn_ = false;
    state_.TargetUrl = JoinAddress(state_.BaseUrl, game::RunwaysPath);
    state_.ServicePhase = 1;
    state_.Step = 1;
    Navigate(state_.TargetUrl);
}

void BotCycle::DoTransitTimerTick() {
    recovery_.RewardDue();
    state_.TargetUrl = JoinAddress(state_.BaseUrl, game::RunwaysPath);
    state_.Step = 3;
    Navigate(state_.TargetUrl);
    SetTransitWait(false);
}

void BotCycle::DoRetryTick() {
    switch (recovery_.RetryTick()) {
    case Recovery::Due::Nothing:
        break;
    case Recovery::Due::RewardLook:
        Navigate(JoinAddress(state_.BaseUrl, game::RunwaysPath)); // Step is still 3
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
    BeginWayIn(host_.AuthItem());
    host_.NotifyUser(u"Сессия завершена, авторизуемся заново..."); // the window may be hidden
}

void BotCycle::WayInRefused() {
    if (recovery_.RefusedTwice()) {
        news_.LoginRefused();
        host_.StopForRefusedLogin(std::u16string(LoginRefusedText));
        gate_.EndIfRunIsOver();
        return;
    }
    host_.SetStatus(u"Вход не удался, авторизуемся заново...");
    SetTransitWait(false);
    if (host_.AuthItem() == 1) {
        BeginWayIn(1); // once more by itself, with the login and password as they are now
        return;
    }
    // The game's form is on the page again, with the game's own word on what was wrong:
    // filled once more for the user, who may have mended the login or password meanwhile.
    recovery_.WayInBegun();
    ClearPhases(state_);
    state_.LoginPhase = 1;
    Dispatch();
}

void BotCycle::PageLacks(std::u16string_view marker) {
    if (!pageWatched_ || !watch_.Missing(marker))
        return;
    const auto text = PageChangedText(pagePath_, marker);
    const auto copy = host_.KeepPageCopy(pagePath_, state_.PageLines.Text());
    host_.SetStatus(text);
    host_.NotifyUser(text); // the player may not be at the window for days
    news_.PageChanged(pagePath_, std::u16string(marker), copy);
}

void BotCycle::PageHas(std::u16string_view marker) {
    if (!watch_.Found(marker))
        return;
    host_.SetStatus(std::u16string(PagesAsExpectedText));
    news_.PagesAsExpected();
}

void BotCycle::SetTransitWait(bool armed) {
    if (armed && !transitWaitArmed_)
        news_.TransitWaitArmed();
    transitWaitArmed_ = armed;
    host_.SetTransitTimerEnabled(armed);
}

void BotCycle::ChooseWayIn(int way) {
    switch (way) {
    case 0:
        state_.BaseUrl = config_.GameUrl;
        state_.TargetUrl = JoinAddress(state_.BaseUrl, game::LoginPath);
        break;
    case 1:
        state_.BaseUrl = config_.PortalGameUrl;
        state_.TargetUrl = JoinAddress(config_.PortalUrl, game::PortalLoginPath);
        break;
    default:
        break; // no way in chosen: both keep their values
    }
}

void BotCycle::Begin(int way) {
    // A new run: what an earlier one still had under way ends at its next wait or read.
    gate_.BeginRun();
    recovery_.NewRun();
    SetTransitWait(false);
    news_.CycleBegun(CycleStart::Start, way);
    watch_.NewCycle();
    BeginWayIn(way);
}

void BotCycle::BeginWayIn(int way) {
    recovery_.WayInBegun();
    leftChainToCheck_ = true;
    chainTakenOn_ = false;
    ChooseWayIn(way);
    state_.LoginPhase = 1;
    Navigate(state_.TargetUrl);
}

void BotCycle::Stop() {
    gate_.StopRun();
    ClearPhases(state_);
    if (std::exchange(outsideHoursSaid_, false))
        host_.SetTrayHint(KeysHint());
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

bool BotCycle::HandleLoginPhase() {
    if (host_.AuthItem() == 1) {
        state_.WorkText = bridge_.ReadDocumentProperty({u"document", u"title"});
        if (Pos(game::PortalLoginTitleMark, state_.WorkText) > 0 &&
            navigator_.OnOwnHost(bridge_.ReadLocationUrl(), config_.PortalUrl)) {
            bridge_.SetInputValue(std::u16string(game::PortalLoginField), host_.Login());
            bridge_.SetInputValue(std::u16string(game::PasswordField), host_.Password());
            host_.SetStatus(u"Авторизуемся на " + config_.PortalName + u"...");
            Navigate(ProfileAddress(host_.Login(), host_.Password()));
            state_.LoginPhase = 0;
            state_.EntryPhase = 1;
            return true;
        }
        state_.LoginPhase = 0;
        state_.EntryPhase = 1;
        return false;
    }

    const auto location = bridge_.ReadLocationUrl();
    if (Pos(game::GameLoginAddressMark, location) > 0 &&
        navigator_.OnOwnHost(location, config_.GameUrl)) {
        Settle(GameLoginWaitMs);
        // The page may have gone elsewhere by itself during the wait.
        if (!navigator_.OnOwnHost(bridge_.ReadLocationUrl(), config_.GameUrl))
            return true;
        bridge_.SetInputValue(std::u16string(game::GameLoginField), host_.Login());
        bridge_.SetInputValue(std::u16string(game::PasswordField), host_.Password());
        host_.SetStatus(u"Авторизуемся в игре...");
        state_.ServicePhase = 1;
        state_.Step = 1;
        state_.LoginPhase = 0;
        waitingForUser_ = true;
        recovery_.UserAskedToLogIn();
        host_.ShowLoginMessage(u"Для входа в игру, нажмите кнопку 'Войти' на странице игры.");
        gate_.EndIfRunIsOver();
        return true;
    }
    state_.LoginPhase = 0;
    state_.ServicePhase = 1;
    state_.Step = 1;
    return false;
}

void BotCycle::HandleEntryPhase() {
    host_.SetStatus(u"Переходим в игру...");
    Navigate(JoinAddress(config_.PortalUrl, game::PortalEnterPath));
    state_.EntryPhase = 0;
    state_.ServicePhase = 1;
    state_.Step = 1;
}

void BotCycle::HandOverToTransit() {
    if (host_.TransitChecked()) {
        state_.TransitPhase = 1;
        state_.Step = 1;
    }
}

bool BotCycle::SectionShowsEnough(Section section, std::u16string (BotHost::*threshold)(),
                                  void (BotCycle::*notEnough)()) {
    scanner_.LoadPageLines();
    const auto label = section == Section::Service ? game::ServiceLabel : game::DispatcherLabel;
    const auto check = scanner_.CheckSectionCount(label, [&] { return (host_.*threshold)(); });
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
            return true;
        (this->*notEnough)();
    }
    if (check.failure)
        std::rethrow_exception(check.failure);
    return false;
}

void BotCycle::ProfitNotReady() {
    host_.SetStatus(u"Прибыль " + host_.ServiceThreshold() + u" фирм еще не доступна...");
    state_.ServicePhase = 0;
    HandOverToTransit();
}

void BotCycle::TransitsNotReady() {
    host_.SetStatus(host_.TransitThreshold() + u" транзита(ов) еще не доступны...");
    state_.TransitPhase = 0;
}

void BotCycle::GoToSection(std::u16string_view path) {
    state_.TargetUrl = JoinAddress(state_.BaseUrl, path);
    state_.Step = 2;
    firstPageOfSection_ = true;
    Navigate(state_.TargetUrl);
}

bool BotCycle::TakeLinkStep(Phase phase) {
    const LinkStep* const step = FindLinkStep(phase, state_.Step);
    if (!step)
        return false;
    const std::u16string status(step->status);
    std::optional<std::u16string> cut;
    if (step->findFirst) {
        scanner_.LoadPageLines();
        if (TakeTheFind())
            return true;
        cut = scanner_.FindActionLink(step->linkId, [&] { host_.SetStatus(status); });
    } else {
        host_.SetStatus(status);
        scanner_.LoadPageLines();
        cut = scanner_.FindActionLink(step->linkId);
    }
    const bool watched = step->watched && std::exchange(firstPageOfSection_, false);
    if (!cut) {
        if (watched)
            PageLacks(step->linkId);
        return false;
    }
    if (watched)
        PageHas(step->linkId);
    state_.WorkText = std::move(*cut);
    const auto link = navigator_.LinkToFollow(state_.WorkText);
    if (!link)
        return false;
    state_.TargetUrl = *link;
    (news_.*(step->told))();
    switch (step->then) {
    case FollowedBy::NextStep:
        state_.Step = step->next;
        break;
    case FollowedBy::TransitWait:
        SetTransitWait(true); // Step stays: the timer's tick moves it on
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
            state_.Step = 1;
        }
        break;
    }
    Navigate(state_.TargetUrl);
    return true;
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
        host_.SetKeysPanel(u"Найдено ключей: " + count);
        host_.SetTrayHint(KeysHint());
    }
    Navigate(JoinAddress(state_.BaseUrl, game::AwardPath));
    return true;
}

bool BotCycle::HandleServicePhase() {
    if (state_.Step == 1) {
        if (leftChainToCheck_) {
            // The first page of a cycle; after the way in, the hours may not have begun.
            if (!WithinWorkingHours()) {
                leftChainToCheck_ = false;
                state_.ServicePhase = 0;
                return true;
            }
            if (TakeOnLeftChain())
                return true;
        }
        host_.SetStatus(u"Проверяем наличие прибыли сервиса...");
        if (SectionShowsEnough(Section::Service, &BotHost::ServiceThreshold,
                               &BotCycle::ProfitNotReady)) {
            GoToSection(game::ServicePath);
            return true;
        }
    }
    return TakeLinkStep(Phase::Service);
}

void BotCycle::HandleTransitPhase() {
    if (state_.Step == 1) {
        host_.SetStatus(u"Проверяем наличие транзитных самолетов...");
        if (SectionShowsEnough(Section::Dispatcher, &BotHost::TransitThreshold,
                               &BotCycle::TransitsNotReady)) {
            GoToSection(game::DispatcherPath);
            return;
        }
    }
    if (TakeLinkStep(Phase::Transit) || recovery_.LookAgainForTheReward(state_.Step))
        return;
    if (std::exchange(chainTakenOn_, false))
        GoOnWithTheCycle();
}

bool BotCycle::WithinWorkingHours() {
    const WorkHours hours = host_.Hours();
    if (hours.Allows(host_.MinuteOfDay())) {
        if (std::exchange(outsideHoursSaid_, false))
            host_.SetTrayHint(KeysHint());
        return true;
    }
    const auto text = u"Вне рабочего времени, продолжим в " + ClockText(hours.from) + u".";
    host_.SetStatus(text);
    host_.SetTrayHint(u"Tarmaq Bot\n" + text);
    outsideHoursSaid_ = true;
    news_.OutsideWorkingHours();
    return false;
}

bool BotCycle::TakeOnLeftChain() {
    // Only with transit handling on; the cycle's own check follows when nothing is left.
    if (!host_.TransitChecked()) {
        leftChainToCheck_ = false;
        return false;
    }
    scanner_.LoadPageLines();
    leftChainToCheck_ = false; // read: a failed read leaves it for the page's next try
    // Each link the runways page offers for aircraft standing at that step, in chain order.
    static constexpr struct {
        std::u16string_view linkId;
        int step;
    } LeftAt[] = {{game::RewardAllLink, 3},
                  {game::FuelAllLink, 4},
                  {game::BoardAllLink, 5},
                  {game::StartAllLink, 6}};
    for (const auto& [linkId, step] : LeftAt) {
        if (!scanner_.PageTextContains(linkId))
            continue;
        const auto service = state_.ServicePhase, transit = state_.TransitPhase;
        const auto stepBefore = state_.Step;
        state_.ServicePhase = 0;
        state_.TransitPhase = 1;
        state_.Step = step;
        chainTakenOn_ = true;
        if (!TakeLinkStep(Phase::Transit)) {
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
        host_.LogNote(u"На полосах ждут самолеты прошлой цепочки: доводим их до вылета");
        return true;
    }
    return false;
}

void BotCycle::GoOnWithTheCycle() {
    host_.LogNote(u"Самолеты прошлой цепочки не отправлены: продолжаем цикл");
    state_.TransitPhase = 0;
    state_.ServicePhase = 1;
    state_.Step = 1;
    Navigate(JoinAddress(state_.BaseUrl, game::RunwaysPath));
}

} // namespace tarmaq::bot
