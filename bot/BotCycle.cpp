#include "BotCycle.h"

#include "Recovery.h"
#include "Text.h"

#include <utility>

namespace tarmaq::bot {

namespace {
constexpr std::u16string_view ServiceLabel = u"<SPAN>Сервис</SPAN>";
constexpr std::u16string_view DispatcherLabel = u"<SPAN>Диспетчерская</SPAN>";
} // namespace

BotCycle::BotCycle(BotState& state, browser::Bridge& bridge, BotHost& host, BotConfig config)
    : state_(state), bridge_(bridge), host_(host), scanner_(state, bridge),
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
        std::string error;
        try {
            Run(next);
        } catch (const browser::PageNotLoadedError&) {
            // The page went before it could be read: its load failed, the page is not wrong.
            RetryLater(u"страница пришла не полностью");
        } catch (const std::exception& e) {
            error = e.what();
            if (error.empty())
                error = "Неизвестная ошибка";
        } catch (...) {
            error = "Неизвестная ошибка";
        }
        if (!error.empty())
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
    if (host_.AuthItem() == 1 ? Pos(u"Вход", load.title) > 0 : Pos(u"login", load.url) > 0)
        return true;
    if (load.httpStatus != 401 && load.httpStatus != 403)
        return false;
    // Refused: logged out unless the page still carries the game's menu.
    scanner_.LoadPageLines();
    return !scanner_.PageTextContains(ServiceLabel) && !scanner_.PageTextContains(DispatcherLabel);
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
        host_.Wait(SettleWaitMs);
        if (HandleLoginPhase())
            return;
    }
    if (state_.EntryPhase == 1) {
        host_.Wait(SettleWaitMs);
        HandleEntryPhase();
        return;
    }
    if (state_.ServicePhase == 1) {
        host_.Wait(SettleWaitMs);
        if (HandleServicePhase())
            return;
    }
    if (state_.TransitPhase == 1) {
        host_.Wait(SettleWaitMs);
        HandleTransitPhase();
    }
}

void BotCycle::DoMainTimerTick() {
    reloginAllowed_ = true;
    state_.TargetUrl = state_.BaseUrl + u"/runways";
    state_.ServicePhase = 1;
    state_.Step = 1;
    Navigate(state_.TargetUrl);
}

void BotCycle::DoTransitTimerTick() {
    state_.TargetUrl = state_.BaseUrl + u"/runways";
    state_.Step = 3;
    Navigate(state_.TargetUrl);
    host_.SetTransitTimerEnabled(false);
}

void BotCycle::DoRetryTick() {
    if (!std::exchange(retryPending_, false))
        return; // cancelled meanwhile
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
    Begin(host_.AuthItem());
    host_.NotifyUser(u"Сессия завершена, авторизуемся заново..."); // the window may be hidden
}

void BotCycle::ChooseWayIn(int way) {
    switch (way) {
    case 0:
        state_.BaseUrl = config_.GameUrl;
        state_.TargetUrl = state_.BaseUrl + u"/login";
        break;
    case 1:
        state_.BaseUrl = config_.PortalGameUrl;
        state_.TargetUrl = config_.PortalUrl + u"/registration/?r=reg/loginform";
        break;
    default:
        break; // no way in chosen: both keep their values
    }
}

void BotCycle::Begin(int way) {
    sessionStarted_ = false;
    ChooseWayIn(way);
    state_.LoginPhase = 1;
    Navigate(state_.TargetUrl);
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
    // An empty address shows a blank page, as it always has (no way in chosen).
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
    return config_.PortalUrl + u"/mysite/?name=" + EncodeQueryValue(login) + u"&password=" +
           EncodeQueryValue(password);
}

bool BotCycle::HandleLoginPhase() {
    if (host_.AuthItem() == 1) {
        state_.WorkText = bridge_.ReadDocumentProperty({u"document", u"title"});
        if (Pos(u"Вход", state_.WorkText) > 0 &&
            OnOwnHost(bridge_.ReadLocationUrl(), config_.PortalUrl)) {
            bridge_.SetInputValue(u"contact", host_.Login());
            bridge_.SetInputValue(u"password", host_.Password());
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
    if (Pos(u"login", location) > 0 && OnOwnHost(location, config_.GameUrl)) {
        host_.Wait(GameLoginWaitMs);
        // The page may have gone elsewhere by itself during the wait.
        if (!OnOwnHost(bridge_.ReadLocationUrl(), config_.GameUrl))
            return true;
        bridge_.SetInputValue(u"login", host_.Login());
        bridge_.SetInputValue(u"password", host_.Password());
        host_.SetStatus(u"Авторизуемся в игре...");
        state_.ServicePhase = 1;
        state_.Step = 1;
        state_.LoginPhase = 0;
        host_.ShowLoginMessage(u"Для входа в игру, нажмите кнопку 'Войти' на странице игры.");
        return true;
    }
    state_.LoginPhase = 0;
    state_.ServicePhase = 1;
    state_.Step = 1;
    return false;
}

void BotCycle::HandleEntryPhase() {
    host_.SetStatus(u"Переходим в игру...");
    Navigate(config_.PortalUrl + u"/app/?r=app/enter&enter=90");
    state_.EntryPhase = 0;
    state_.ServicePhase = 1;
    state_.Step = 1;
}

bool BotCycle::ReadActionLink(std::u16string_view status, std::u16string_view linkId) {
    host_.SetStatus(std::u16string(status));
    scanner_.LoadPageLines();
    if (!scanner_.FindActionLink(linkId))
        return false;
    const auto link = LinkToFollow();
    if (!link)
        return false;
    state_.TargetUrl = *link;
    return true;
}

void BotCycle::HandOverToTransit() {
    if (host_.TransitChecked()) {
        state_.TransitPhase = 1;
        state_.Step = 1;
    }
}

bool BotCycle::HandleServicePhase() {
    if (state_.Step == 1) {
        host_.SetStatus(u"Проверяем наличие прибыли сервиса...");
        scanner_.LoadPageLines();
        bool navigated = false;
        scanner_.CheckSectionCount(
            ServiceLabel, [this] { return host_.ServiceThreshold(); },
            [this] {
                host_.SetStatus(u"Прибыль " + host_.ServiceThreshold() +
                                u" фирм еще не доступна...");
                state_.ServicePhase = 0;
                HandOverToTransit();
            },
            [this, &navigated] {
                state_.TargetUrl = state_.BaseUrl + u"/service";
                state_.Step = 2;
                Navigate(state_.TargetUrl);
                navigated = true;
            });
        if (navigated)
            return true;
    }
    if (state_.Step == 2 && ReadActionLink(u"Собираем прибыль...", u"profitAllLink")) {
        state_.ServicePhase = 0;
        HandOverToTransit();
        Navigate(state_.TargetUrl);
        return true;
    }
    return false;
}

void BotCycle::HandleTransitPhase() {
    if (state_.Step == 1) {
        host_.SetStatus(u"Проверяем наличие транзитных самолетов...");
        scanner_.LoadPageLines();
        bool navigated = false;
        scanner_.CheckSectionCount(
            DispatcherLabel, [this] { return host_.TransitThreshold(); },
            [this] {
                host_.SetStatus(host_.TransitThreshold() + u" транзита(ов) еще не доступны...");
                state_.TransitPhase = 0;
            },
            [this, &navigated] {
                state_.TargetUrl = state_.BaseUrl + u"/dispatcher";
                state_.Step = 2;
                Navigate(state_.TargetUrl);
                navigated = true;
            });
        if (navigated)
            return;
    }
    if (state_.Step == 2 && ReadActionLink(u"Принимаем транзиты...", u"allowAllLink")) {
        host_.SetTransitTimerEnabled(true);
        Navigate(state_.TargetUrl);
        return;
    }
    if (state_.Step == 3 && ReadActionLink(u"Получаем награду...", u"rewardAllLink")) {
        state_.Step = 4;
        Navigate(state_.TargetUrl);
        return;
    }
    if (state_.Step == 4) {
        scanner_.LoadPageLines();
        if (scanner_.PageTextContains(u"Найден")) {
            if (scanner_.PageTextContains(u"Найден ключ")) {
                ++state_.KeysFound;
                const auto count = IntToText(state_.KeysFound);
                host_.SetKeysPanel(u"Найдено ключей: " + count);
                host_.SetTrayHint(u"Tarmaq Bot\nНайдено ключей: " + count);
            }
            Navigate(state_.BaseUrl + u"/runways?action=award");
            return;
        }
        if (scanner_.FindActionLink(u"fuelAllLink",
                                    [this] { host_.SetStatus(u"Заправляем самолеты..."); })) {
            if (const auto link = LinkToFollow()) {
                state_.TargetUrl = *link;
                state_.Step = 5;
                Navigate(state_.TargetUrl);
                return;
            }
        }
    }
    if (state_.Step == 5 && ReadActionLink(u"Загружаем самолеты...", u"boardAllLink")) {
        state_.Step = 6;
        Navigate(state_.TargetUrl);
        return;
    }
    if (state_.Step == 6 && ReadActionLink(u"Отправляем самолеты...", u"startAllLink")) {
        state_.TransitPhase = 0;
        Navigate(state_.TargetUrl);
        return;
    }
}

} // namespace tarmaq::bot
