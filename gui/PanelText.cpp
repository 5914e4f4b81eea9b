#include "PanelText.h"

#include <QFontMetrics>
#include <QRegularExpression>
#include <QStringList>

#include <utility>

namespace tarmaq::app {
namespace {

QRegularExpression Whole(const QString& pattern) {
    return QRegularExpression(QStringLiteral("\\A(?:") + pattern + QStringLiteral(")\\z"));
}

const QList<QRegularExpression>& StepTexts() {
    static const QList<QRegularExpression> texts = [] {
        QList<QRegularExpression> list;
        for (const char* exact :
             {"Загружаем настройки...", "Настройки успешно загружены.", "Сохраняем настройки...",
              "Настройки успешно сохранены.", "Начинаем авторизацию...", "Авторизуемся в игре...",
              "Переходим в игру...", "Проверяем наличие прибыли сервиса...",
              "Проверяем наличие транзитных самолетов...", "Собираем прибыль...",
              "Принимаем транзиты...", "Получаем награду...", "Заправляем самолеты...",
              "Загружаем самолеты...", "Отправляем самолеты..."})
            list << Whole(QRegularExpression::escape(QString::fromUtf8(exact)));
        list << Whole(QStringLiteral("Авторизуемся на .*\\.\\.\\."))
             << Whole(QStringLiteral("Прибыль .* фирм еще не доступна\\.\\.\\."))
             << Whole(QStringLiteral(".* транзита\\(ов\\) еще не доступны\\.\\.\\."));
        return list;
    }();
    return texts;
}

// The program's own long texts and their shorter forms, the most telling first; \1… are
// the pattern's parts.
struct ShortForms {
    QRegularExpression pattern;
    QStringList forms;
};

const QList<ShortForms>& Table() {
    static const QList<ShortForms> table = {
        {Whole(QStringLiteral("Вне рабочего времени, продолжим в (.*)\\.")),
         {QStringLiteral("Вне рабочих часов, продолжим в \\1"),
          QStringLiteral("Вне рабочих часов, до \\1")}},
        {Whole(QStringLiteral(
             "Страница игры не такая, как ожидалось: на (.*) нет ссылки «(.*)» \\((.*)\\)\\.")),
         {QStringLiteral("Страница изменилась: нет «\\2»"), QStringLiteral("Нет ссылки «\\2»"),
          QStringLiteral("Нет «\\2»")}},
        {Whole(QStringLiteral("Страница игры не такая, как ожидалось: на (.*) нет «(.*)»\\.")),
         {QStringLiteral("Страница изменилась: нет «\\2»"), QStringLiteral("Нет «\\2» на \\1"),
          QStringLiteral("Нет «\\2»")}},
        {Whole(QStringLiteral("Страницы игры снова такие, как ожидалось\\.")),
         {QStringLiteral("Страницы игры снова в порядке.")}},
        {Whole(QStringLiteral("Неверный логин или пароль\\. Бот остановлен\\.")),
         {QStringLiteral("Стоп: неверный логин или пароль"),
          QStringLiteral("Неверный логин или пароль")}},
        {Whole(QStringLiteral("Повтор через (.*) с \\((.*)\\)")),
         {QStringLiteral("Повтор через \\1 с: \\2"), QStringLiteral("Повтор через \\1 с")}},
        {Whole(QStringLiteral("Ждем следующего цикла: страница не загрузилась \\((.*)\\)")),
         {QStringLiteral("Ждем следующего цикла: \\1"), QStringLiteral("Ждем цикла: \\1"),
          QStringLiteral("Ждем следующего цикла")}},
        {Whole(QStringLiteral("Награды еще нет, смотрим снова через (.*) с \\((.*)\\)")),
         {QStringLiteral("Награды нет, снова через \\1 с (\\2)"),
          QStringLiteral("Награды нет, снова через \\1 с")}},
        {Whole(QStringLiteral("Сессия завершена, авторизуемся заново\\.\\.\\.")),
         {QStringLiteral("Сессия завершена, входим заново...")}},
        {Whole(QStringLiteral("Вход не удался, авторизуемся заново\\.\\.\\.")),
         {QStringLiteral("Вход не удался, входим заново...")}},
        // One value from the settings file not taken, and several: the key's name is the
        // file's, not the window's, so the short form leaves it to the whole text.
        {Whole(QStringLiteral(
             "В файле настроек у (\\S+) значение (?:\"[^\"]*\"|\\S+), взято ([^ ]*)\\.")),
         {QStringLiteral("Неверное значение в файле, взято \\2"),
          QStringLiteral("Неверное значение в файле настроек")}},
        {Whole(QStringLiteral("В файле настроек у (\\S+) значение .*")),
         {QStringLiteral("Неверные значения в файле настроек")}},
        {Whole(QStringLiteral("Не удалось прочитать файл настроек \".*\": (.*)")),
         {QStringLiteral("Файл настроек не прочитан: \\1"),
          QStringLiteral("Файл настроек не прочитан")}},
        {Whole(QStringLiteral("Не удалось записать файл настроек \".*\": (.*)")),
         {QStringLiteral("Файл настроек не записан: \\1"),
          QStringLiteral("Файл настроек не записан")}},
    };
    return table;
}

// Shorter words for the reasons a load failed, tried when a form is still too wide.
QString ShortReasons(QString text) {
    static const std::pair<const char*, const char*> words[] = {
        {"ошибка сервера ", "ошибка "},
        {"ответ сервера ", "ответ "},
        {"страница не загрузилась вовремя", "нет ответа"},
        {"процесс страницы завершился", "сбой страницы"},
        {"нет связи с сервером", "нет связи"},
    };
    for (const auto& [from, to] : words)
        text.replace(QString::fromUtf8(from), QString::fromUtf8(to));
    return text;
}

QString Expanded(QString form, const QRegularExpressionMatch& match) {
    for (int i = match.lastCapturedIndex(); i >= 1; --i)
        form.replace(QStringLiteral("\\") + QString::number(i), match.captured(i));
    return form;
}

} // namespace

bool IsStepText(const QString& text) {
    for (const auto& step : StepTexts())
        if (step.match(text).hasMatch())
            return true;
    return false;
}

QString PanelText(const QString& text, const QFontMetrics& metrics, int width) {
    const auto fits = [&](const QString& candidate) {
        return metrics.horizontalAdvance(candidate) <= width;
    };
    if (fits(text) || IsStepText(text))
        return text;
    QString last = text;
    for (const auto& entry : Table()) {
        const auto match = entry.pattern.match(text);
        if (!match.hasMatch())
            continue;
        for (const auto& form : entry.forms) {
            const QString full = Expanded(form, match);
            if (fits(full))
                return full;
            last = ShortReasons(full);
            if (fits(last))
                return last;
        }
        break;
    }
    return metrics.elidedText(last, Qt::ElideRight, width);
}

} // namespace tarmaq::app
