#include "BotCycle.h"

#include "GamePages.h"
#include "Recovery.h"
#include "Text.h"

#include <utility>

namespace tarmaq::bot {

namespace {

// An address made of its parts (a site and a path).
std::u16string Join(std::u16string_view site, std::u16string_view path) {
    std::u16string address(site);
    address += path;
    return address;
}

// A stop came while the stopped run's handler was inside a wait: the handler ends there.
struct RunStopped {};

} // namespace

// What follows a link step once its link is in TargetUrl; the navigation comes last.
enum class BotCycle::FollowedBy { NextStep, TransitWait, EndOfService, EndOfTransit };

struct BotCycle::LinkStep {
    Phase phase;
    int step;
    std::u16string_view status;
    std::u16string_view linkId;
    FollowedBy then;
    int next = 0; // the Step after a NextStep
    // After the reward: the page, read with no status before it, may tell of a find,
    // which is taken instead; otherwise the status is shown before each line examined.
    bool findFirst = false;
};

const BotCycle::LinkStep* BotCycle::FindLinkStep(Phase phase, int step) {
    // Every step of the two phases that follows an action link of the page.
    static constexpr LinkStep Steps[] = {
        {Phase::Service, 2, u"Собираем прибыль...", game::ProfitAllLink, FollowedBy::EndOfService},
        {Phase::Transit, 2, u"Принимаем транзиты...", game::AllowAllLink, FollowedBy::TransitWait},
        {Phase::Transit, 3, u"Получаем награду...", game::RewardAllLink, FollowedBy::NextStep, 4},
        {Phase::Transit, 4, u"Заправляем самолеты...", game::FuelAllLink, FollowedBy::NextStep, 5,
         /* findFirst */ true},
        {Phase::Transit, 5, u"Загружаем самолеты...", game::BoardAllLink, FollowedBy::NextStep, 6},
        {Phase::Transit, 6, u"Отправляем самолеты...", game::StartAllLink,
         FollowedBy::EndOfTransit},
    };
    for (const auto& candidate : Steps)
        if (candidate.phase == phase && candidate.step == step)
            return &candidate;
    return nullptr;
}

BotCycle::BotCycle(BotState& state, browser::Bridge& bridge, BotHost& host, BotConfig config)
    : state_(state), bridge_(bridge, *this), host_(host), scanner_(state, bridge_),
      config_(std::move(config)),
      fence_({config_.GameUrl, config_.PortalGameUrl, config_.PortalUrl}) {}

void BotCycle::WebDocumentComplete(const browser::LoadOutcome& load) {
    Post({EventKind::DocumentComplete, load});
}
void BotCycle::MainTimerTimer() { Post({EventKind::MainTick, {}}); }
void BotCycle::TransitTimerTimer() { Post({EventKind::TransitTick, {}}); }
void BotCycle::RetryTimerTimer() { Post({EventKind::RetryTick, {}}); }

void BotCycle::Post(Event event) {
    if (event.kind == EventKind::RetryTick && errorBoxOpen_) {
        retryDeferred_ = true; // a retry never runs inside a message box
        return;
    }
    queue_.push_back(std::move(event));
    if (running_)
        return; // handled by the loop below once the current event has ended
    running_ = true;
    while (!queue_.empty()) {
        const Event next = std::move(queue_.front());
        queue_.pop_front();
        handlerRun_ = run_;
        std::string error;
        try {
            Run(next);
        } catch (const RunStopped&) {
        } catch (const browser::PageNotLoadedError&) {
            // The page went before it could be read: its load failed, the page is not wrong.
            if (!stopped_ && handlerRun_ == run_)
                RetryLater(u"страница пришла не полностью");
        } catch (const std::exception& e) {
            error = e.what();
            if (error.empty())
                error = "Неизвестная ошибка";
        } catch (...) {
            error = "Неизвестная ошибка";
        }
        if (!error.empty() && !stopped_ && handlerRun_ == run_)
            ShowErrorOnce(error);
    }
    running_ = false;
}

void BotCycle::ShowErrorOnce(const std::string& error) {
    if (errorBoxOpen_) {
        // Nobody may be there to close boxes: one is enough, the rest goes to the log.
        host_.ReportError(error);
        return;
    }
    // The handler has ended; while its error box is open, events are handled inside the
    // box's own loop as they come, as they would be at any other time.
    running_ = false;
    errorBoxOpen_ = true;
    host_.ShowError(error);
    errorBoxOpen_ = false;
    running_ = true;
    if (retryDeferred_) {
        retryDeferred_ = false;
        queue_.push_back({EventKind::RetryTick, {}});
    }
}

void BotCycle::Run(const Event& event) {
    if (stopped_)
        return; // a page or a tick that comes after the stop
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
        if (errorBoxOpen_)
            retryDeferred_ = true; // queued before the box opened: still not inside it
        else
            DoRetryTick();
        break;
    }
}

void BotCycle::PageLoaded(const browser::LoadOutcome& load) {
    if (load.kind == browser::LoadOutcome::Kind::Superseded)
        return; // another navigation has replaced this page; its own load will follow
    if (load.byBot) {
        if (IsFailedLoad(load)) {
            RetryLater(FailureReason(load));
            return;
        }
        if (std::exchange(retryPending_, false))
            host_.SetRetryTimer(0); // the page came after all
        if (ShowsLoggedOut(load) && reloginAllowed_) {
            LogInAgain();
            return;
        }
    }
    NoteSessionStarted(load);
    Dispatch();
    // Counted as loaded only once it could be read: a page without a body is tried again
    // at most as often as any failed page.
    if (load.byBot)
        retries_ = 0;
}

bool BotCycle::IsLoginPage(const browser::LoadOutcome& load) {
    // The login page as the login phase recognises it on the chosen way in.
    if (host_.AuthItem() == 1 ? Pos(game::PortalLoginTitleMark, load.title) > 0
                               : Pos(game::GameLoginAddressMark, load.url) > 0)
        return true;
    if (load.httpStatus != 401 && load.httpStatus != 403)
        return false;
    // Refused: logged out unless the page still carries the game's menu.
    scanner_.LoadPageLines();
    return !scanner_.PageTextContains(game::ServiceLabel) &&
           !scanner_.PageTextContains(game::DispatcherLabel);
}

void BotCycle::NoteSessionStarted(const browser::LoadOutcome& load) {
    // A page of the game after the way in (also one the user's own "Войти" led to): from
    // now on a login page means the game ended the session.
    if (!sessionStarted_ && state_.LoginPhase == 0 && state_.EntryPhase == 0 &&
        load.kind == browser::LoadOutcome::Kind::Succeeded && !IsLoginPage(load))
        sessionStarted_ = true;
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
    EndIfRunIsOver();
}

void BotCycle::EndIfRunIsOver() const {
    if (running_ && (stopped_ || handlerRun_ != run_))
        throw RunStopped{};
}

std::u16string BotCycle::RunBridge::ReadDocumentProperty(const std::vector<std::u16string>& path) {
    auto value = inner_.ReadDocumentProperty(path);
    cycle_.EndIfRunIsOver();
    return value;
}

std::u16string BotCycle::RunBridge::ReadLocationUrl() {
    auto value = inner_.ReadLocationUrl();
    cycle_.EndIfRunIsOver();
    return value;
}

void BotCycle::RunBridge::SetInputValue(const std::u16string& name, const std::u16string& value) {
    inner_.SetInputValue(name, value);
    cycle_.EndIfRunIsOver();
}

void BotCycle::DoMainTimerTick() {
    if (!WithinWorkingHours())
        return; // no cycle starts; a chain under way is finished by its own steps
    reloginAllowed_ = true;
    leftChainToCheck_ = true;
    chainTakenOn_ = false;
    rewardLooks_ = -1;
    state_.TargetUrl = Join(state_.BaseUrl, game::RunwaysPath);
    state_.ServicePhase = 1;
    state_.Step = 1;
    Navigate(state_.TargetUrl);
}

void BotCycle::DoTransitTimerTick() {
    rewardLooks_ = 0;
    state_.TargetUrl = Join(state_.BaseUrl, game::RunwaysPath);
    state_.Step = 3;
    Navigate(state_.TargetUrl);
    host_.SetTransitTimerEnabled(false);
}

void BotCycle::DoRetryTick() {
    if (!std::exchange(retryPending_, false))
        return; // cancelled meanwhile
    if (retryFor_ == RetryFor::RewardLook) {
        Navigate(Join(state_.BaseUrl, game::RunwaysPath)); // Step is still 3
        return;
    }
    host_.SetStatus(u"Повторная загрузка (попытка " + IntToText(retries_ + 1) + u")...");
    Load(state_.TargetUrl);
}

void BotCycle::RetryLater(const std::u16string& reason) {
    if (retryPending_)
        return; // the same failure told twice (a render process that ended during a read)
    if (retries_ >= MaxRetries) {
        retries_ = 0;
        host_.SetStatus(u"Ждем следующего цикла: страница не загрузилась (" + reason + u")");
        return;
    }
    const int pauseMs = RetryPausesMs[retries_++];
    // What matters first, the status line being narrow: when the next try comes.
    host_.SetStatus(u"Повтор через " + IntToText(pauseMs / 1000) + u" с (" + reason + u")");
    retryFor_ = RetryFor::FailedLoad;
    retryPending_ = true;
    host_.SetRetryTimer(pauseMs);
}

bool BotCycle::ShowsLoggedOut(const browser::LoadOutcome& load) {
    // Only a page of a running cycle: the way in recognises its own login page itself.
    if (state_.LoginPhase == 1 || state_.EntryPhase == 1 ||
        (state_.ServicePhase == 0 && state_.TransitPhase == 0))
        return false;
    // On the game's site a login still waiting for the user's "Войти" is no ended session;
    // through the portal the bot logs in by itself, so a login page always means one.
    if (host_.AuthItem() != 1 && !sessionStarted_)
        return false;
    return IsLoginPage(load);
}

void BotCycle::LogInAgain() {
    host_.SetStatus(u"Сессия завершена, авторизуемся заново...");
    reloginAllowed_ = false;
    // A tick of the transit wait belongs to the session that ended.
    host_.SetTransitTimerEnabled(false);
    BeginWayIn(host_.AuthItem());
    host_.NotifyUser(u"Сессия завершена, авторизуемся заново..."); // the window may be hidden
}

void BotCycle::ChooseWayIn(int way) {
    switch (way) {
    case 0:
        state_.BaseUrl = config_.GameUrl;
        state_.TargetUrl = Join(state_.BaseUrl, game::LoginPath);
        break;
    case 1:
        state_.BaseUrl = config_.PortalGameUrl;
        state_.TargetUrl = Join(config_.PortalUrl, game::PortalLoginPath);
        break;
    default:
        break; // no way in chosen: both keep their values
    }
}

void BotCycle::Begin(int way) {
    // A new run: what an earlier one still had under way ends at its next wait or read.
    ++run_;
    stopped_ = false;
    reloginAllowed_ = true;
    host_.SetTransitTimerEnabled(false);
    BeginWayIn(way);
}

void BotCycle::BeginWayIn(int way) {
    sessionStarted_ = false;
    leftChainToCheck_ = true;
    chainTakenOn_ = false;
    rewardLooks_ = -1;
    ChooseWayIn(way);
    state_.LoginPhase = 1;
    Navigate(state_.TargetUrl);
}

void BotCycle::Stop() {
    stopped_ = true;
    ++run_;
    queue_.clear();
    ClearPhases(state_);
    if (std::exchange(outsideHoursSaid_, false))
        host_.SetTrayHint(KeysHint());
    leftChainToCheck_ = false;
    chainTakenOn_ = false;
    rewardLooks_ = -1;
    retries_ = 0;
    if (std::exchange(retryPending_, false))
        host_.SetRetryTimer(0);
    host_.SetTransitTimerEnabled(false);
}

void BotCycle::Navigate(std::u16string url) {
    // A new address: a retry still pending belongs to the page it replaces.
    retries_ = 0;
    if (std::exchange(retryPending_, false))
        host_.SetRetryTimer(0);
    state_.TargetUrl = std::move(url);
    Load(state_.TargetUrl);
}

void BotCycle::Load(const std::u16string& url) {
    if (stopped_)
        return; // a handler of the stopped run, back from a read
    // An empty address shows a blank page (no way in chosen).
    if (!url.empty() && !fence_.Allows(url)) {
        host_.LogNote(u"Адрес вне игры не открыт: " + Cut(url, 1, 200));
        return;
    }
    try {
        bridge_.NavigateTo(url);
    } catch (...) {
        // A navigation that cannot be started is dropped; the next tick navigates again.
    }
}

std::optional<std::u16string> BotCycle::LinkToFollow() {
    auto link = DecodeCharacterReferences(state_.WorkText);
    if (!link.empty() && !fence_.Allows(link)) {
        host_.LogNote(u"Ссылка вне игры не открыта: " + Cut(link, 1, 200));
        return std::nullopt; // as if the page had no such link
    }
    return link;
}

bool BotCycle::OnOwnHost(const std::u16string& location, const std::u16string& origin) {
    const auto page = AddressFence::OriginOf(location);
    if (page && page == AddressFence::OriginOf(origin))
        return true;
    host_.LogNote(u"Форма входа не заполнена: страница не на сайте входа: " + Cut(location, 1, 200));
    return false;
}

std::u16string EncodeQueryValue(std::u16string_view text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::u16string out;
    for (const unsigned char byte : Utf16ToUtf8(text)) {
        const bool keep = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                          byte == '_' || byte == '~';
        if (keep) {
            out += char16_t(byte);
        } else {
            out += u'%';
            out += char16_t(Hex[byte >> 4]);
            out += char16_t(Hex[byte & 15]);
        }
    }
    return out;
}

std::u16string BotCycle::ProfileAddress(const std::u16string& login,
                                        const std::u16string& password) const {
    // Encoded so that "&", "#", "+", "%" or a space in a password cannot end the value
    // early or spill into other parameters.
    auto address = Join(config_.PortalUrl, game::PortalProfilePath);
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
            OnOwnHost(bridge_.ReadLocationUrl(), config_.PortalUrl)) {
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
    if (Pos(game::GameLoginAddressMark, location) > 0 && OnOwnHost(location, config_.GameUrl)) {
        Settle(GameLoginWaitMs);
        // The page may have gone elsewhere by itself during the wait.
        if (!OnOwnHost(bridge_.ReadLocationUrl(), config_.GameUrl))
            return true;
        bridge_.SetInputValue(std::u16string(game::GameLoginField), host_.Login());
        bridge_.SetInputValue(std::u16string(game::PasswordField), host_.Password());
        host_.SetStatus(u"Авторизуемся в игре...");
        state_.ServicePhase = 1;
        state_.Step = 1;
        state_.LoginPhase = 0;
        host_.ShowLoginMessage(u"Для входа в игру, нажмите кнопку 'Войти' на странице игры.");
        EndIfRunIsOver();
        return true;
    }
    state_.LoginPhase = 0;
    state_.ServicePhase = 1;
    state_.Step = 1;
    return false;
}

void BotCycle::HandleEntryPhase() {
    host_.SetStatus(u"Переходим в игру...");
    Navigate(Join(config_.PortalUrl, game::PortalEnterPath));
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

bool BotCycle::SectionShowsEnough(std::u16string_view label,
                                  std::u16string (BotHost::*threshold)(),
                                  void (BotCycle::*notEnough)()) {
    scanner_.LoadPageLines();
    const auto check = scanner_.CheckSectionCount(label, [&] { return (host_.*threshold)(); });
    for (const auto finding : check.findings) {
        if (finding == SectionCount::Enough)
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
    state_.TargetUrl = Join(state_.BaseUrl, path);
    state_.Step = 2;
    Navigate(state_.TargetUrl);
}

bool BotCycle::TakeLinkStep(Phase phase) {
    const LinkStep* const step = FindLinkStep(phase, state_.Step);
    if (!step)
        return false;
    const std::u16string status(step->status);
    bool found = false;
    if (step->findFirst) {
        scanner_.LoadPageLines();
        if (TakeTheFind())
            return true;
        found = scanner_.FindActionLink(step->linkId, [&] { host_.SetStatus(status); });
    } else {
        host_.SetStatus(status);
        scanner_.LoadPageLines();
        found = scanner_.FindActionLink(step->linkId);
    }
    if (!found)
        return false;
    const auto link = LinkToFollow();
    if (!link)
        return false;
    state_.TargetUrl = *link;
    switch (step->then) {
    case FollowedBy::NextStep:
        state_.Step = step->next;
        break;
    case FollowedBy::TransitWait:
        host_.SetTransitTimerEnabled(true); // Step stays: the timer's tick moves it on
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
    if (scanner_.PageTextContains(game::KeyFoundMark)) {
        ++state_.KeysFound;
        const auto count = IntToText(state_.KeysFound);
        host_.SetKeysPanel(u"Найдено ключей: " + count);
        host_.SetTrayHint(KeysHint());
    }
    Navigate(Join(state_.BaseUrl, game::AwardPath));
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
        if (SectionShowsEnough(game::ServiceLabel, &BotHost::ServiceThreshold,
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
        if (SectionShowsEnough(game::DispatcherLabel, &BotHost::TransitThreshold,
                               &BotCycle::TransitsNotReady)) {
            GoToSection(game::DispatcherPath);
            return;
        }
    }
    if (TakeLinkStep(Phase::Transit) || LookAgainForTheReward())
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
        host_.SetTransitTimerEnabled(false);
        rewardLooks_ = -1;
        host_.LogNote(u"На полосах ждут самолеты прошлой цепочки: доводим их до вылета");
        return true;
    }
    return false;
}

bool BotCycle::LookAgainForTheReward() {
    if (state_.Step != 3 || rewardLooks_ < 0)
        return false; // only after the transit wait
    if (rewardLooks_ == MaxRewardLooks) {
        rewardLooks_ = -1;
        host_.SetStatus(u"Награды нет, ждем следующего цикла");
        return false;
    }
    ++rewardLooks_;
    host_.SetStatus(u"Награды еще нет, смотрим снова через " +
                    IntToText(RewardLookPauseMs / 1000) + u" с (" + IntToText(rewardLooks_) +
                    u" из " + IntToText(MaxRewardLooks) + u")");
    retryFor_ = RetryFor::RewardLook;
    retryPending_ = true;
    host_.SetRetryTimer(RewardLookPauseMs);
    return true;
}

void BotCycle::GoOnWithTheCycle() {
    host_.LogNote(u"Самолеты прошлой цепочки не отправлены: продолжаем цикл");
    state_.TransitPhase = 0;
    state_.ServicePhase = 1;
    state_.Step = 1;
    Navigate(Join(state_.BaseUrl, game::RunwaysPath));
}

} // namespace tarmaq::bot
