#include "BotCycle.h"

#include "Text.h"

namespace tarmaq::bot {

namespace {
constexpr std::u16string_view ServiceLabel = u"<SPAN>Сервис</SPAN>";
constexpr std::u16string_view DispatcherLabel = u"<SPAN>Диспетчерская</SPAN>";
} // namespace

BotCycle::BotCycle(BotState& state, browser::Bridge& bridge, BotHost& host, BotConfig config)
    : state_(state), bridge_(bridge), host_(host), scanner_(state, bridge),
      config_(std::move(config)) {}

void BotCycle::WebDocumentComplete() { Post(Event::DocumentComplete); }
void BotCycle::MainTimerTimer() { Post(Event::MainTick); }
void BotCycle::TransitTimerTimer() { Post(Event::TransitTick); }

void BotCycle::Post(Event event) {
    queue_.push_back(event);
    if (running_)
        return; // handled by the loop below once the current event has ended
    running_ = true;
    while (!queue_.empty()) {
        const Event next = queue_.front();
        queue_.pop_front();
        std::string error;
        try {
            Run(next);
        } catch (const std::exception& e) {
            error = e.what();
            if (error.empty())
                error = "Неизвестная ошибка";
        } catch (...) {
            error = "Неизвестная ошибка";
        }
        if (!error.empty()) {
            // The handler has ended; while its error box is open, events are handled
            // inside the box's own loop as they come, as they would be at any other time.
            running_ = false;
            host_.ShowError(error);
            running_ = true;
        }
    }
    running_ = false;
}

void BotCycle::Run(Event event) {
    switch (event) {
    case Event::DocumentComplete:
        Dispatch();
        break;
    case Event::MainTick:
        DoMainTimerTick();
        break;
    case Event::TransitTick:
        DoTransitTimerTick();
        break;
    }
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

void BotCycle::Navigate(std::u16string url) {
    state_.TargetUrl = std::move(url);
    try {
        bridge_.NavigateTo(state_.TargetUrl);
    } catch (...) {
        // A navigation that cannot be started is dropped; the next tick navigates again.
    }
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
        if (Pos(u"Вход", state_.WorkText) > 0) {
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

    if (Pos(u"login", bridge_.ReadLocationUrl()) > 0) {
        host_.Wait(GameLoginWaitMs);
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
    state_.TargetUrl = state_.WorkText;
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
            state_.TargetUrl = state_.WorkText;
            state_.Step = 5;
            Navigate(state_.TargetUrl);
            return;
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
