#include "CommandLine.h"

#include "TarmaqConfig.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace tarmaq::app {

namespace {

QStringList OwnArguments(const QStringList& arguments) {
    const auto engine = arguments.indexOf(QStringLiteral("--webEngineArgs"));
    return engine >= 0 ? arguments.mid(0, engine) : arguments;
}

} // namespace

bool AsksForText(const QStringList& arguments) {
    for (const auto& argument : OwnArguments(arguments).mid(1))
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help") ||
            argument == QLatin1String("-v") || argument == QLatin1String("--version") ||
            argument == QLatin1String("--autostart") || argument.startsWith(QLatin1String("--autostart=")) ||
            argument == QLatin1String("--journal-csv") || argument.startsWith(QLatin1String("--journal-csv=")))
            return true;
    return false;
}

ToolkitArguments SplitToolkitArguments(const QStringList& arguments) {
    // Qt's own options, as its documentation of QGuiApplication and QApplication lists them.
    static const QStringList WithValue = {
        QStringLiteral("-platform"),        QStringLiteral("-platformpluginpath"),
        QStringLiteral("-platformtheme"),   QStringLiteral("-plugin"),
        QStringLiteral("-qwindowgeometry"), QStringLiteral("-qwindowicon"),
        QStringLiteral("-qwindowtitle"),    QStringLiteral("-session"),
        QStringLiteral("-display"),         QStringLiteral("-geometry"),
        QStringLiteral("-style"),           QStringLiteral("-stylesheet")};
    static const QStringList Alone = {QStringLiteral("-reverse"), QStringLiteral("-widgetcount")};
    static const QStringList Joined = {QStringLiteral("-style="), QStringLiteral("-stylesheet="),
                                       QStringLiteral("-qmljsdebugger="),
                                       QStringLiteral("-dialogs="), QStringLiteral("-fontengine=")};
    ToolkitArguments split;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const QString option =
            argument.startsWith(QLatin1String("--")) ? argument.mid(1) : argument;
        if (i == 0 || !option.startsWith(QLatin1Char('-'))) {
            split.rest << argument;
        } else if (WithValue.contains(option)) {
            if (++i < arguments.size()) {
                if (option == QLatin1String("-platform"))
                    split.platform = arguments[i];
                else if (option == QLatin1String("-display"))
                    split.display = arguments[i];
            }
        } else if (!Alone.contains(option) &&
                   std::none_of(Joined.begin(), Joined.end(),
                                [&](const QString& start) { return option.startsWith(start); })) {
            split.rest << argument;
        }
    }
    return split;
}

CommandLine ParseCommandLine(const QStringList& arguments) {
    const QStringList own = OwnArguments(arguments);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Tarmaq Bot: собирает прибыль фирм и обслуживает транзитные самолеты в игре."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Показать эту справку и выйти."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Показать версию и выйти."));
    const QCommandLineOption settings(
        QStringLiteral("settings"),
        QStringLiteral("Файл настроек вместо settings.ini по умолчанию; bot.log и журнал "
                       "journal.db лежат рядом с ним. Так можно запустить по копии программы на "
                       "каждую учетную запись."),
        QStringLiteral("PATH"));
    const QCommandLineOption start(
        QStringLiteral("start"),
        QStringLiteral("Сразу запустить бота с сохраненными настройками, как по кнопке \"Старт\"."));
    const QCommandLineOption hidden(QStringLiteral("hidden"),
                                    QStringLiteral("Запуститься свернутым в область уведомлений."));
    const QCommandLineOption stop(QStringLiteral("stop"),
                                  QStringLiteral("Остановить бота, уже запущенного с этим файлом настроек."));
    const QCommandLineOption show(QStringLiteral("show"),
                                  QStringLiteral("Показать окно бота, уже запущенного с этим файлом настроек."));
    const QCommandLineOption autostart(
        QStringLiteral("autostart"),
        QStringLiteral("on: запускать бота (--start --hidden) при входе в систему с этим файлом "
                       "настроек; off: больше не запускать."),
        QStringLiteral("on|off"));
    const QCommandLineOption journalCsv(
        QStringLiteral("journal-csv"),
        QStringLiteral("Записать все циклы из журнала в FILE в формате CSV (\"-\" - на экран) и выйти; "
                       "работает и при запущенном боте."),
        QStringLiteral("FILE"));
    parser.addOptions({help, version, settings, start, hidden, stop, show, autostart, journalCsv});

    CommandLine result;
    if (own.isEmpty())
        return result;
    const QString program = own.front();
    const auto wrong = [&](const QString& what) {
        result.answer = what + QStringLiteral("\nСправка: ") + program + QStringLiteral(" --help\n");
        result.exitCode = 1;
        return result;
    };
    // Help and the version are answered whatever else the line holds.
    const bool parsed = parser.parse(own);
    if (parser.isSet(help)) {
        // Before the application object exists Qt knows no program name to show.
        result.answer = parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                  QFileInfo(program).fileName());
        return result;
    }
    if (parser.isSet(version)) {
        result.answer = QStringLiteral("Tarmaq Bot ") + QString::fromLatin1(config::Version) +
                        QLatin1Char('\n');
        return result;
    }
    if (!parsed)
        return wrong(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return wrong(QStringLiteral("Лишний аргумент: ") + parser.positionalArguments().front());
    if (parser.isSet(settings)) {
        const QString path = parser.value(settings);
        if (path.isEmpty())
            return wrong(QStringLiteral("Не указан файл настроек для --settings"));
        const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
        result.settingsFile = std::filesystem::path(absolute.toStdU16String());
    }
    if (int(parser.isSet(start)) + int(parser.isSet(stop)) + int(parser.isSet(show)) > 1)
        return wrong(QStringLiteral("Укажите только одно из --start, --stop и --show"));
    result.start = parser.isSet(start);
    result.hidden = parser.isSet(hidden);
    result.stop = parser.isSet(stop);
    result.show = parser.isSet(show);
    if (parser.isSet(autostart)) {
        const QString value = parser.value(autostart);
        if (value != QLatin1String("on") && value != QLatin1String("off"))
            return wrong(QStringLiteral("--autostart ждет on или off, а не '%1'").arg(value));
        result.autostart = value == QLatin1String("on");
    }
    if (parser.isSet(journalCsv)) {
        const QString value = parser.value(journalCsv);
        if (value.isEmpty())
            return wrong(QStringLiteral("Не указан файл для --journal-csv"));
        if (result.start || result.stop || result.show || result.autostart)
            return wrong(QStringLiteral("--journal-csv не сочетается с --start, --stop, --show и --autostart"));
        result.journalCsv = value == QLatin1String("-")
                                ? std::filesystem::path("-")
                                : std::filesystem::path(QDir::cleanPath(QDir::current().absoluteFilePath(value))
                                                            .toStdU16String());
    }
    return result;
}

} // namespace tarmaq::app
