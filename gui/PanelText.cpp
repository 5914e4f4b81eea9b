#include "PanelText.h"

#include "GamePages.h"

#include <QFontMetrics>
#include <QStringList>

namespace tarmaq::app {
namespace {

QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// The bot's step texts, which the panel never changes.
bool IsStep(bot::StatusKind kind) {
    using K = bot::StatusKind;
    switch (kind) {
    case K::Step:
    case K::LoadingSettings:
    case K::SettingsLoaded:
    case K::SavingSettings:
    case K::SettingsSaved:
    case K::BeginningLogin:
    case K::PortalLogin:
    case K::GameLogin:
    case K::EnteringGame:
    case K::CheckingProfit:
    case K::CheckingTransits:
    case K::ProfitNotReady:
    case K::TransitsNotReady:
        return true;
    default:
        return false;
    }
}

// The shorter forms of a status, the most telling first; reason: why a page did not load,
// in the words to use. None for a status that has no shorter form.
QStringList ShortForms(const bot::Status& status, const QString& reason) {
    using K = bot::StatusKind;
    const QString seconds = QString::number(status.seconds);
    switch (status.kind) {
    case K::OutsideHours:
        return {QStringLiteral("Вне рабочих часов, продолжим в ") + Q(status.clock),
                QStringLiteral("Вне рабочих часов, до ") + Q(status.clock)};
    case K::PageChanged: {
        // A link by the caption the player sees; its id is for the whole text.
        const auto caption = bot::game::ActionLinkCaption(status.marker);
        if (!caption.empty()) {
            const QString named = QStringLiteral("«") + Q(std::u16string(caption)) + u'»';
            return {QStringLiteral("Страница изменилась: нет ") + named,
                    QStringLiteral("Нет ссылки ") + named, QStringLiteral("Нет ") + named};
        }
        const QString named = QStringLiteral("«") + Q(status.marker) + u'»';
        return {QStringLiteral("Страница изменилась: нет ") + named,
                QStringLiteral("Нет ") + named + QStringLiteral(" на ") + Q(status.path),
                QStringLiteral("Нет ") + named};
    }
    case K::PagesAsExpected:
        return {QStringLiteral("Страницы игры снова в порядке.")};
    case K::LoginRefused:
        return {QStringLiteral("Стоп: неверный логин или пароль"),
                QStringLiteral("Неверный логин или пароль")};
    case K::RetryIn:
        return {QStringLiteral("Повтор через ") + seconds + QStringLiteral(" с: ") + reason,
                QStringLiteral("Повтор через ") + seconds + QStringLiteral(" с")};
    case K::LeftForNextCycle:
        return {QStringLiteral("Ждем следующего цикла: ") + reason,
                QStringLiteral("Ждем цикла: ") + reason, QStringLiteral("Ждем следующего цикла")};
    case K::RewardLookAgain: {
        const QString again =
            QStringLiteral("Награды нет, снова через ") + seconds + QStringLiteral(" с");
        return {again + QStringLiteral(" (%1 из %2)").arg(status.count).arg(status.of), again};
    }
    case K::SessionEnded:
        return {QStringLiteral("Сессия завершена, входим заново...")};
    case K::LoginFailed:
        return {QStringLiteral("Вход не удался, входим заново...")};
    case K::SettingsNoted:
        // The key's name is the file's, not the window's: the short form leaves it to the
        // whole text.
        if (status.notes.empty() || !status.notes.front().taken)
            return {};
        if (status.notes.size() > 1)
            return {QStringLiteral("Неверные значения в файле настроек")};
        return {QStringLiteral("Неверное значение в файле, взято ") +
                    Q(*status.notes.front().taken),
                QStringLiteral("Неверное значение в файле настроек")};
    case K::SettingsUnreadable:
        if (status.why.empty())
            return {QStringLiteral("Файл настроек не прочитан")};
        return {QStringLiteral("Файл настроек не прочитан: ") + Q(status.why),
                QStringLiteral("Файл настроек не прочитан")};
    default:
        return {};
    }
}

} // namespace

QString PanelText(const bot::Status& status, const QFontMetrics& metrics, int width) {
    const QString whole = Q(bot::StatusText(status));
    const auto fits = [&](const QString& candidate) {
        return metrics.horizontalAdvance(candidate) <= width;
    };
    if (fits(whole) || IsStep(status.kind))
        return whole;
    // Each form in the reason's words, then in its shorter ones.
    const QStringList forms = ShortForms(status, Q(status.failure.words));
    const QStringList shorter = ShortForms(status, Q(status.failure.shorter));
    QString last = whole;
    for (qsizetype i = 0; i < forms.size(); ++i) {
        if (fits(forms[i]))
            return forms[i];
        last = shorter[i];
        if (fits(last))
            return last;
    }
    return metrics.elidedText(last, Qt::ElideRight, width);
}

} // namespace tarmaq::app
