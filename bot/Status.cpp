/*
 * Builds status values and turns them into the Russian sentence for the status line. A factory
 * gets a status of its kind from StatusOf and fills in the data that belongs to it; kinds without
 * data need no factory here. StatusText later switches on the kind and reads those fields back, so
 * a factory and its case must agree on which field holds what. Several fields are shared between
 * kinds, and their meaning depends on the kind alone.
 */
#include "Status.h"

#include "BotCycle.h"
#include "NumberText.h"
#include "PageWatch.h"

namespace tarmaq::bot {

namespace {

Status Of(StatusKind kind) {
    return StatusOf(kind);
}

} // namespace

// The text arrives by value and is moved on, so a caller's temporary is not copied.
Status Status::Step(std::u16string words) {
    Status status = Of(StatusKind::Step);
    status.words = std::move(words);
    return status;
}

Status Status::Notices(std::u16string words) {
    Status status = Of(StatusKind::Notices);
    status.words = std::move(words);
    return status;
}

Status Status::SettingsNoted(std::vector<SettingsNote> notes) {
    Status status = Of(StatusKind::SettingsNoted);
    status.notes = std::move(notes);
    return status;
}

// The reason travels beside the words but is not part of the status line: StatusText returns the
// words alone for this kind.
Status Status::SettingsUnreadable(std::u16string words, std::u16string why) {
    Status status = Of(StatusKind::SettingsUnreadable);
    status.words = std::move(words);
    status.why = std::move(why);
    return status;
}

Status Status::PortalLogin(std::u16string portalName) {
    Status status = Of(StatusKind::PortalLogin);
    status.name = std::move(portalName);
    return status;
}

// The threshold goes into name, the field PortalLogin uses for the portal, and is printed exactly
// as passed.
Status Status::ProfitNotReady(std::u16string threshold) {
    Status status = Of(StatusKind::ProfitNotReady);
    status.name = std::move(threshold);
    return status;
}

Status Status::TransitsNotReady(std::u16string threshold) {
    Status status = Of(StatusKind::TransitsNotReady);
    status.name = std::move(threshold);
    return status;
}

// Takes whole seconds, while the pauses in Recovery are milliseconds: 5000 is divided by 1000
// there and shown as 5.
Status Status::RetryIn(int seconds, LoadFailure failure) {
    Status status = Of(StatusKind::RetryIn);
    status.seconds = seconds;
    status.failure = std::move(failure);
    return status;
}

Status Status::LeftForNextCycle(LoadFailure failure) {
    Status status = Of(StatusKind::LeftForNextCycle);
    status.failure = std::move(failure);
    return status;
}

// Recovery passes its retry count plus one. The count is already 1 after the first failed load, so
// the first reload reads as attempt 2.
Status Status::Reloading(int attempt) {
    Status status = Of(StatusKind::Reloading);
    status.count = attempt;
    return status;
}

// The look's number goes into count and the limit into of: 20, 1 and 3 give "через 20 с (1 из 3)".
Status Status::RewardLookAgain(int seconds, int look, int looks) {
    Status status = Of(StatusKind::RewardLookAgain);
    status.seconds = seconds;
    status.count = look;
    status.of = looks;
    return status;
}

Status Status::OutsideHours(std::u16string clock) {
    Status status = Of(StatusKind::OutsideHours);
    status.clock = std::move(clock);
    return status;
}

// Path and marker stay separate here; PageChangedText chooses between the link and plain wording
// when the text is asked for.
Status Status::PageChanged(std::u16string path, std::u16string marker) {
    Status status = Of(StatusKind::PageChanged);
    status.path = std::move(path);
    status.marker = std::move(marker);
    return status;
}

std::u16string StatusText(const Status& status) {
    switch (status.kind) {
    case StatusKind::Step:
    case StatusKind::SettingsUnreadable:
    case StatusKind::Notices:
        return status.words;
    case StatusKind::LoadingSettings:
        return u"Загружаем настройки...";
    case StatusKind::SettingsLoaded:
        return u"Настройки успешно загружены.";
    case StatusKind::SettingsNoted: {
        std::u16string text;
        // The space goes in only once there is text before it, so notes "A" and "B" give "A B",
        // and no notes give an empty string.
        for (const auto& note : status.notes)
            text += (text.empty() ? u"" : u" ") + note.words;
        return text;
    }
    case StatusKind::SettingsReloaded:
        return u"Настройки перечитаны, они действуют со следующего цикла.";
    case StatusKind::SavingSettings:
        return u"Сохраняем настройки...";
    case StatusKind::SettingsSaved:
        return u"Настройки успешно сохранены.";
    case StatusKind::BeginningLogin:
        return u"Начинаем авторизацию...";
    case StatusKind::PortalLogin:
        return u"Авторизуемся на " + status.name + u"...";
    case StatusKind::GameLogin:
        return u"Авторизуемся в игре...";
    case StatusKind::EnteringGame:
        return u"Переходим в игру...";
    // The explicit string is needed where a constant is a view, which does not convert to an
    // owning string by itself.
    case StatusKind::WaitingForEnter:
        return std::u16string(BotCycle::WaitingForEnterText);
    case StatusKind::CheckingProfit:
        return u"Проверяем наличие прибыли сервиса...";
    case StatusKind::CheckingTransits:
        return u"Проверяем наличие транзитных самолетов...";
    case StatusKind::ProfitNotReady:
        return u"Прибыль " + status.name + u" фирм еще не доступна...";
    case StatusKind::TransitsNotReady:
        return status.name + u" транзита(ов) еще не доступны...";
    case StatusKind::LoginFailed:
        return u"Вход не удался, авторизуемся заново...";
    case StatusKind::SessionEnded:
        return u"Сессия завершена, авторизуемся заново...";
    case StatusKind::RetryIn:
        // What matters first, the status line being narrow: when the next try comes.
        return u"Повтор через " + IntToText(status.seconds) + u" с (" + status.failure.words + u")";
    case StatusKind::LeftForNextCycle:
        return u"Ждем следующего цикла: страница не загрузилась (" + status.failure.words + u")";
    case StatusKind::Reloading:
        return u"Повторная загрузка (попытка " + IntToText(status.count) + u")...";
    case StatusKind::NoReward:
        return u"Награды нет, ждем следующего цикла";
    case StatusKind::RewardLookAgain:
        return u"Награды еще нет, смотрим снова через " + IntToText(status.seconds) + u" с (" +
               IntToText(status.count) + u" из " + IntToText(status.of) + u")";
    case StatusKind::OutsideHours:
        return u"Вне рабочего времени, продолжим в " + status.clock + u".";
    case StatusKind::PageChanged:
        return PageChangedText(status.path, status.marker);
    case StatusKind::PagesAsExpected:
        return std::u16string(PagesAsExpectedText);
    case StatusKind::LoginRefused:
        return std::u16string(LoginRefusedText);
    case StatusKind::Stopped:
        return u"Бот остановлен.";
    }
    // A kind without a case ends here with an empty text. Leaving out a default label lets
    // compilers warn when a new kind has no case.
    return {};
}

} // namespace tarmaq::bot
