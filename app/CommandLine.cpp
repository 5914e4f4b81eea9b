/*
 * Turns the program's arguments into a CommandLine value, or into an answer text with an exit
 * code. ParseCommandLine cuts off the browser's arguments, has ReadWords sort the rest by the
 * Options table, then checks values and combinations in a fixed order and returns at the first
 * error. HelpText prints the same table, so an entry there is both recognised and documented, but
 * it takes effect only once ParseCommandLine looks it up by name. AsksForText and
 * SplitToolkitArguments scan the raw words with lists of their own, which have to be kept up
 * separately.
 */
#include "CommandLine.h"

#include "TarmaqConfig.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

namespace tarmaq::app {

namespace {

// A path the user gave, made absolute against the current folder. Qt takes a name that
// begins with ':' for one of its resources, already absolute; here it is a file like any other.
std::filesystem::path AbsolutePath(const QString& path) {
    const QString plain = path.startsWith(QLatin1Char(':')) ? QStringLiteral("./") + path : path;
    // cleanPath folds "." and ".." as text: in the folder /a both "b/../c.ini" and "c.ini" become
    // /a/c.ini. ParseCommandLine relies on this one form when it looks for a settings file named
    // twice.
    return std::filesystem::path(
        QDir::cleanPath(QDir::current().absoluteFilePath(plain)).toStdU16String());
}

QStringList OwnArguments(const QStringList& arguments) {
    // The marker itself is cut off too. Without it indexOf gives -1 and the list comes back whole.
    const auto engine = arguments.indexOf(QStringLiteral("--webEngineArgs"));
    return engine >= 0 ? arguments.mid(0, engine) : arguments;
}

} // namespace

// Options with a value are matched in both spellings, as a word of their own and joined with "=".
// The "=" belongs to the prefix, so --set=A=1 counts while --settings=x does not.
bool AsksForText(const QStringList& arguments) {
    // mid(1) skips the program's name and gives an empty list when there is nothing after it.
    for (const auto& argument : OwnArguments(arguments).mid(1))
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help") ||
            argument == QLatin1String("-v") || argument == QLatin1String("--version") ||
            argument == QLatin1String("--autostart") ||
            argument.startsWith(QLatin1String("--autostart=")) ||
            argument == QLatin1String("--journal-csv") ||
            argument.startsWith(QLatin1String("--journal-csv=")) ||
            argument == QLatin1String("--set") || argument.startsWith(QLatin1String("--set=")) ||
            argument == QLatin1String("--set-password") || argument == QLatin1String("--status") ||
            argument == QLatin1String("--set-secret") ||
            argument == QLatin1String("--notify-test") ||
            argument.startsWith(QLatin1String("--set-secret=")))
            return true;
    return false;
}

// Each word either goes to rest or is dropped as the toolkit's. For example, "prog --platform
// offscreen --start" gives the platform offscreen and the rest "prog --start". If an option is
// repeated, the last value stays.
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
    // These carry their value in the same word, so they are matched by their beginning and no
    // further word is taken.
    static const QStringList Joined = {QStringLiteral("-style="), QStringLiteral("-stylesheet="),
                                       QStringLiteral("-qmljsdebugger="),
                                       QStringLiteral("-dialogs="), QStringLiteral("-fontengine=")};
    ToolkitArguments split;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Both spellings are brought to one dash for the lookup only; a word that is kept goes to
        // rest as it was typed.
        const QString option =
            argument.startsWith(QLatin1String("--")) ? argument.mid(1) : argument;
        // Word 0 is the program and is kept whatever it looks like, because ParseCommandLine
        // expects it at the front.
        if (i == 0 || !option.startsWith(QLatin1Char('-'))) {
            split.rest << argument;
        } else if (WithValue.contains(option)) {
            // The next word is consumed as the value even if it begins with a dash; otherwise it
            // would reach ParseCommandLine as a stray argument. When the option is the last word,
            // the index passes the end, nothing is recorded and the loop stops.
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

namespace {

// The program's own options, as the help lists them; PATH, FILE and on|off stand for what
// the user puts after the option.
struct OptionInfo {
    // Also the key under which ReadWords stores the option and ParseCommandLine asks for it, so a
    // rename has to be made in both places.
    const char* name;        // without the dashes
    char shortName;          // '\0': none
    // Decides in ReadWords whether the next word is consumed; the help prints it after the name.
    const char* valueName;   // nullptr: a switch without a value
    const char* text;        // the help's line
    bool repeatable = false; // taken each time it is given, in order
};

// The help lists the entries in this order. The texts are UTF-8 and are wrapped by AppendWrapped,
// so they need no line breaks of their own.
constexpr OptionInfo Options[] = {
    {"help", 'h', nullptr, "Показать эту справку и выйти."},
    {"version", 'v', nullptr, "Показать версию и выйти."},
    {"settings", '\0', "PATH",
     "Файл настроек вместо settings.ini по умолчанию; журнал, лог и копии страниц лежат рядом "
     "с ним и называются по его имени. Так можно запустить по копии программы на каждую "
     "учетную запись."},
    {"accounts", '\0', "DIR",
     "Вместе с --headless или --status: каждый файл настроек в папке DIR - отдельная учетная "
     "запись, все работают в одной программе (со --status: состояние каждой). Вместо этого "
     "можно указать --settings несколько раз. С --journal-csv: циклы всех учетных записей в "
     "одном CSV, первый столбец - имя учетной записи."},
    {"start", '\0', nullptr,
     "Сразу запустить бота с сохраненными настройками, как по кнопке \"Старт\"."},
    {"stop", '\0', nullptr, "Остановить бота, уже запущенного с этим файлом настроек."},
    {"show", '\0', nullptr, "Показать окно бота, уже запущенного с этим файлом настроек."},
    {"hidden", '\0', nullptr, "Запуститься свернутым в область уведомлений."},
    {"autostart", '\0', "on|off",
     "on: запускать бота (--start --hidden) при входе в систему с этим файлом настроек; off: "
     "больше не запускать."},
    {"journal-csv", '\0', "FILE",
     "Записать все циклы из журнала в FILE в формате CSV (\"-\" - на экран) и выйти; работает "
     "и при запущенном боте."},
    {"headless", '\0', nullptr,
     "Работать без окна, значка в области уведомлений и дисплея (например, на сервере); "
     "строка состояния и ошибки выводятся на экран."},
    {"status", '\0', nullptr,
     "Показать состояние бота, уже запущенного с этим файлом настроек, и выйти."},
    {"json", '\0', nullptr,
     "Вместе с --status: вывести состояние одним объектом JSON для скриптов."},
    {"set", '\0', "KEY=VALUE",
     "Записать значение одного ключа в файл настроек и выйти; можно указать несколько раз. "
     "Работает и при запущенном боте: он сразу берет новые значения.",
     /* repeatable */ true},
    {"set-password", '\0', nullptr,
     "Прочитать пароль одной строкой со стандартного ввода, сохранить его защищенным и выйти."},
    {"set-secret", '\0', "KEY",
     "Прочитать токен уведомлений KEY (TelegramToken или NtfyToken) одной строкой со "
     "стандартного ввода, сохранить его защищенным и выйти."},
    {"notify-test", '\0', nullptr,
     "Отправить проверочное уведомление в каждый включенный канал, сказать о каждом, "
     "доставлено ли, и выйти (код 0, только если доставлено во все)."},
};

// The option names begin after 2 spaces and the texts after 25, which leaves 79 - 25 = 54
// characters of text on a line.
constexpr int OptionColumn = 2, TextColumn = 25, LineWidth = 79;

// The text broken between words into lines of at most LineWidth characters: the first
// after `head` (on a line of its own when `head` reaches the text's column), the rest in it.
void AppendWrapped(QString& help, const QString& head, const QString& text) {
    const QString indent(TextColumn, QLatin1Char(' '));
    QString line;
    // At least two spaces stay between the head and the text: a head of 23 characters still shares
    // the line, one of 24 gets its own.
    if (head.size() >= TextColumn - 1) {
        help += head + QLatin1Char('\n');
        line = indent;
    } else {
        line = head.leftJustified(TextColumn);
    }
    // True while the current line holds no word yet, so that no space is put before its first
    // word.
    bool first = true;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the space before the word: a line of 70 characters still takes a word of 8,
        // making 79, but not one of 9. The first word of a line is taken at any length, so an
        // overlong word runs past the edge and leaves no blank line before it.
        if (!first && line.size() + 1 + word.size() > LineWidth) {
            help += line + QLatin1Char('\n');
            line = indent;
            first = true;
        }
        line += (first ? QString() : QStringLiteral(" ")) + word;
        first = false;
    }
    // The loop writes a line only when the next one begins, so the last line is still pending
    // here. With an empty text this is the head alone.
    help += line + QLatin1Char('\n');
}

QString HelpText(const QString& program) {
    QString help = QStringLiteral("Запуск: %1 [параметры]\n\n").arg(program);
    help += QStringLiteral(
        "Tarmaq Bot собирает прибыль фирм и обслуживает транзитные самолеты в игре.\n"
        "Без параметров программа запускается как обычно.\n\n"
        "Параметры:\n");
    const QString margin(OptionColumn, QLatin1Char(' '));
    for (const auto& option : Options) {
        // Built up in the form "  -h, --help" or "  --settings PATH"; the short part is left out
        // when shortName is '\0'.
        QString names = margin;
        if (option.shortName)
            names += QStringLiteral("-%1, ").arg(QLatin1Char(option.shortName));
        names += QStringLiteral("--") + QLatin1String(option.name);
        if (option.valueName)
            names += QLatin1Char(' ') + QLatin1String(option.valueName);
        AppendWrapped(help, names, QString::fromUtf8(option.text));
    }
    // Written by hand because the option is not in the table: OwnArguments removes it before
    // ReadWords could look it up.
    AppendWrapped(help, margin + QStringLiteral("--webEngineArgs ..."),
                  QStringLiteral("Все, что стоит дальше, передать встроенному браузеру как есть."));
    help += QLatin1Char('\n');
    help += QStringLiteral("Кроме того, принимаются параметры оконной библиотеки, например\n"
                           "-platform ИМЯ, -display ИМЯ, -style ИМЯ.\n");
    return help;
}

// Takes the name without its dashes and matches it whole, so abbreviations are unknown. The result
// points into the constant table and stays valid; nullptr means there is no such option.
const OptionInfo* FindLong(const QString& name) {
    for (const auto& option : Options)
        if (name == QLatin1String(option.name))
            return &option;
    return nullptr;
}

// The whole rest of the word has to be the one character, so "-hv" is not read as two switches.
// Entries with '\0' are passed over.
const OptionInfo* FindShort(const QString& name) {
    for (const auto& option : Options)
        if (option.shortName && name == QString(QLatin1Char(option.shortName)))
            return &option;
    return nullptr;
}

// What the words of the command line said, before their meaning is checked.
struct Words {
    // The presence of a key tells that the option was given; an empty value alone does not, since
    // a user can also pass an empty one.
    std::map<std::string, QString> given;        // option name -> its value (empty for a switch)
    std::map<std::string, QStringList> repeated; // a repeatable option's values, in order
    // Filled only once given already holds the first --settings, so the first file is never in
    // this list.
    QStringList moreSettings; // --settings after the first, allowed with some options only
    QStringList positional;
    std::optional<QString> mistake; // the first one
};

// Reading goes on after a mistake, and only the first one is kept. That way a --help or --version
// later on the line still reaches given, and ParseCommandLine can answer it before it looks at the
// mistake.
Words ReadWords(const QStringList& own) {
    Words words;
    const auto mistake = [&](const QString& what) {
        if (!words.mistake)
            words.mistake = what;
    };
    bool optionsEnded = false;
    for (qsizetype i = 1; i < own.size(); ++i) {
        const QString& argument = own[i];
        // A lone "-" is a plain word here; as the value of --journal-csv it does not get this far,
        // because the option has already consumed it.
        if (optionsEnded || argument == QLatin1String("-") ||
            !argument.startsWith(QLatin1Char('-'))) {
            words.positional << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            // From here on words with dashes are positional too, and the "--" itself is not
            // stored.
            optionsEnded = true;
            continue;
        }
        const OptionInfo* option = nullptr;
        std::optional<QString> joined; // --name=value
        if (argument.startsWith(QLatin1String("--"))) {
            const QString body = argument.mid(2);
            // Only the first "=" separates, so --set=Key=a=b is the option set with the value
            // "Key=a=b".
            const auto equals = body.indexOf(QLatin1Char('='));
            option = FindLong(equals < 0 ? body : body.left(equals));
            if (equals >= 0)
                joined = body.mid(equals + 1);
        } else {
            option = FindShort(argument.mid(1));
            // A long name after a single dash gets a message with the right spelling: for "-start"
            // the "-%1" in it becomes "--start".
            if (!option && FindLong(argument.mid(1))) {
                mistake(
                    QStringLiteral("Неизвестный параметр: %1 (длинные параметры пишутся с двумя "
                                   "дефисами: -%1)")
                        .arg(argument));
                continue;
            }
        }
        if (!option) {
            mistake(QStringLiteral("Неизвестный параметр: %1").arg(argument));
            continue;
        }
        // Messages name the option in its long form, even when the short one was typed.
        const QString name = QStringLiteral("--") + QLatin1String(option->name);
        QString value;
        if (option->valueName) {
            if (joined) {
                value = *joined;
            } else if (i + 1 < own.size()) {
                value = own[++i]; // whatever it looks like, as the option's value
            } else {
                mistake(QStringLiteral("Для %1 не указано значение %2")
                            .arg(name, QLatin1String(option->valueName)));
                continue;
            }
            // Such values skip the check for a second use below and are kept in the order given.
            if (option->repeatable) {
                words.repeated[option->name] << value;
                continue;
            }
            // Comparing with a string_view compares the characters; two plain const char pointers
            // would be compared by address.
            if (words.given.count(option->name) && option->name == std::string_view("settings")) {
                words.moreSettings << value;
                continue;
            }
            // Only options with a value are refused the second time, since it would be unclear
            // which value counts. A repeated switch just stores the same empty value again.
            if (words.given.count(option->name)) {
                mistake(QStringLiteral("Параметр %1 указан дважды").arg(name));
                continue;
            }
        } else if (joined) {
            // A switch given as --start=1 is refused, so that --start=0 is not taken for a start.
            mistake(QStringLiteral("Параметр %1 пишется без значения: %2").arg(name, argument));
            continue;
        }
        words.given[option->name] = value;
    }
    return words;
}

} // namespace

// The order of the checks decides which message a line with several errors gets. When answer is
// set, the other fields may be only partly filled, so a caller has to look at answer first.
CommandLine ParseCommandLine(const QStringList& arguments) {
    const QStringList own = OwnArguments(arguments);

    CommandLine result;
    // Not even a program name is left, so there is nothing to read and the defaults stand.
    if (own.isEmpty())
        return result;
    const QString program = own.front();
    // Completes the shared result and returns a copy of it, so that each check can end with a
    // single return.
    const auto wrong = [&](const QString& what) {
        result.answer =
            what + QStringLiteral("\nСправка: ") + program + QStringLiteral(" --help\n");
        result.exitCode = 1;
        return result;
    };
    const Words words = ReadWords(own);
    // ReadWords puts an option into one map or the other according to its repeatable flag, so both
    // are searched.
    const auto isSet = [&](const char* name) {
        return words.given.count(name) > 0 || words.repeated.count(name) > 0;
    };
    // at throws for a key that is absent, so this is called only after isSet. The values of --set
    // are not here but in words.repeated.
    const auto value = [&](const char* name) { return words.given.at(name); };
    // Help and the version are answered whatever else the line holds.
    if (isSet("help")) {
        result.answer = HelpText(QFileInfo(program).fileName());
        return result;
    }
    if (isSet("version")) {
        result.answer = QStringLiteral("Tarmaq Bot ") + QString::fromLatin1(config::Version) +
                        QLatin1Char('\n');
        return result;
    }
    if (words.mistake)
        return wrong(*words.mistake);
    if (!words.positional.isEmpty())
        return wrong(QStringLiteral("Лишний аргумент: ") + words.positional.front());
    // The first file goes into both settingsFile and settingsFiles, so the search for duplicates
    // below covers it as well.
    if (isSet("settings")) {
        const QString path = value("settings");
        if (path.isEmpty())
            return wrong(QStringLiteral("Не указан файл настроек для --settings"));
        result.settingsFile = AbsolutePath(path);
        result.settingsFiles.push_back(*result.settingsFile);
    }
    // Several settings files, one account each, run together without a window or are asked
    // how they stand; anything else is done on one.
    if (!words.moreSettings.isEmpty()) {
        if (!isSet("headless") && !isSet("status"))
            return wrong(QStringLiteral("Параметр --settings указан дважды"));
        for (const QString& path : words.moreSettings) {
            if (path.isEmpty())
                return wrong(QStringLiteral("Не указан файл настроек для --settings"));
            const auto file = AbsolutePath(path);
            // The absolute, cleaned paths are compared, so "a.ini" and "./a.ini" count as the same
            // file.
            if (std::find(result.settingsFiles.begin(), result.settingsFiles.end(), file) !=
                result.settingsFiles.end())
                return wrong(
                    QStringLiteral("Файл настроек %1 указан в --settings дважды").arg(path));
            result.settingsFiles.push_back(file);
        }
    }
    if (isSet("accounts")) {
        const QString folder = value("accounts");
        if (folder.isEmpty())
            return wrong(QStringLiteral("Не указана папка для --accounts"));
        if (!isSet("headless") && !isSet("status") && !isSet("journal-csv"))
            return wrong(QStringLiteral("Параметр --accounts пишется только вместе с --headless, "
                                        "--status или --journal-csv"));
        if (isSet("settings"))
            return wrong(QStringLiteral("Параметр --accounts не сочетается с --settings"));
        // Only the path is recorded; the folder is not read here.
        result.accountsFolder = AbsolutePath(folder);
    }
    // Each flag counts as 0 or 1, so any two of the three together are refused.
    if (int(isSet("start")) + int(isSet("stop")) + int(isSet("show")) > 1)
        return wrong(QStringLiteral("Укажите только одно из --start, --stop и --show"));
    result.start = isSet("start");
    result.hidden = isSet("hidden");
    result.stop = isSet("stop");
    result.show = isSet("show");
    if (isSet("autostart")) {
        const QString said = value("autostart");
        if (said != QLatin1String("on") && said != QLatin1String("off"))
            return wrong(QStringLiteral("--autostart ждет on или off, а не '%1'").arg(said));
        // The optional stays empty without the option, so "off" can be told apart from not being
        // asked at all.
        result.autostart = said == QLatin1String("on");
    }
    if (isSet("journal-csv")) {
        const QString file = value("journal-csv");
        if (file.isEmpty())
            return wrong(QStringLiteral("Не указан файл для --journal-csv"));
        // autostart is tested for presence, not for its value, so "--autostart off" conflicts as
        // well.
        if (result.start || result.stop || result.show || result.autostart)
            return wrong(QStringLiteral(
                "--journal-csv не сочетается с --start, --stop, --show и --autostart"));
        // A bare "-" is kept as it is, because AbsolutePath would make it a file of that name in
        // the current folder. Such a file can still be named as "./-".
        result.journalCsv =
            file == QLatin1String("-") ? std::filesystem::path("-") : AbsolutePath(file);
    }
    // The options that end the program after their answer do not mix with a start or with
    // each other; --set writes together with --set-password or --set-secret.
    const auto mixed = [&](std::initializer_list<const char*> names,
                           std::initializer_list<const char*> with) -> std::optional<QString> {
        for (const char* name : names)
            if (isSet(name))
                for (const char* other : with)
                    if (isSet(other))
                        return QStringLiteral("Параметр --%1 не сочетается с --%2")
                            .arg(QLatin1String(name), QLatin1String(other));
        return std::nullopt;
    };
    if (isSet("json") && !isSet("status"))
        return wrong(QStringLiteral("Параметр --json пишется только вместе с --status"));
    // --settings, --accounts and --json are left out of the list because they say which accounts
    // to ask and how to print the answer.
    if (const auto both =
            mixed({"status"}, {"start", "stop", "show", "hidden", "headless", "autostart",
                               "journal-csv", "set", "set-password", "set-secret"}))
        return wrong(*both);
    if (const auto both =
            mixed({"notify-test"}, {"start", "stop", "show", "hidden", "headless", "autostart",
                                    "journal-csv", "set", "set-password", "set-secret", "status"}))
        return wrong(*both);
    // The three are not listed against each other, so --set can stand beside one of the other two.
    if (const auto both =
            mixed({"set", "set-password", "set-secret"},
                  {"start", "stop", "show", "hidden", "headless", "autostart", "journal-csv"}))
        return wrong(*both);
    // Both read standard input.
    if (const auto both = mixed({"set-secret"}, {"set-password"}))
        return wrong(*both);
    // --start is not in the list and may accompany --headless. The options that conflict through
    // the checks above need no second mention.
    if (const auto both =
            mixed({"headless"}, {"stop", "show", "hidden", "autostart", "journal-csv"}))
        return wrong(*both);
    result.headless = isSet("headless");
    result.status = isSet("status");
    result.json = isSet("json");
    result.setPassword = isSet("set-password");
    result.notifyTest = isSet("notify-test");
    if (isSet("set-secret")) {
        const QString key = value("set-secret");
        if (key.isEmpty())
            return wrong(QStringLiteral("Не указан ключ для --set-secret"));
        result.setSecret = key;
    }
    if (words.repeated.count("set")) {
        for (const QString& pair : words.repeated.at("set")) {
            // Only the first "=" separates: "Key=a=b" gives the value "a=b" and "Key=" an empty
            // value, while "Key" and "=a" are refused for want of a key.
            const auto equals = pair.indexOf(QLatin1Char('='));
            const QString key = equals < 0 ? QString() : pair.left(equals);
            if (key.isEmpty())
                return wrong(QStringLiteral("--set ждет KEY=VALUE, а не '%1'").arg(pair));
            // A key may appear once only, so no later value silently replaces an earlier one; the
            // comparison is case-sensitive.
            for (const auto& [earlier, unused] : result.sets)
                if (earlier == key)
                    return wrong(QStringLiteral("Ключ %1 указан в --set дважды").arg(key));
            result.sets.emplace_back(key, pair.mid(equals + 1));
        }
    }
    return result;
}

} // namespace tarmaq::app
