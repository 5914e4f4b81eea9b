#include "EarlyAnswers.h"

#include "Accounts.h"
#include "Autostart.h"
#include "ConsoleInput.h"
#include "Display.h"
#include "FileSystem.h"
#include "Journal.h"
#include "JournalCsv.h"
#include "NetworkHttpClient.h"
#include "NoticeCheck.h"
#include "PrivateFiles.h"
#include "ProgramEnd.h"
#include "Protect.h"
#include "Registry.h"
#include "Settings.h"
#include "SettingsFiles.h"
#include "SingleInstance.h"
#include "StatusReport.h"
#include "Utf8.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tarmaq::app {
namespace {

QString SettingsName(const std::filesystem::path& settings) {
    return QString::fromStdString(platform::PathToUtf8(settings));
}

// --autostart on|off: written or removed, then the program ends.
int ChangeAutostart(const CommandLine& commandLine) {
    CommandLine said;
    try {
        SetSessionAutostart(*commandLine.autostart, SettingsPathOf(commandLine));
        said.answer = *commandLine.autostart
                          ? QStringLiteral("Бот будет запускаться при входе в систему.\n")
                          : QStringLiteral("Бот больше не запускается при входе в систему.\n");
    } catch (const std::exception& e) {
        said.answer = QString::fromUtf8(e.what()) + QLatin1Char('\n');
        said.exitCode = 1;
    }
    return Answer(said);
}

// --journal-csv FILE: every recorded cycle as CSV, then the program ends. The journal is
// only read, so neither a display nor the one-program lock is needed: it works while the
// program runs on the same settings file. With --accounts DIR, the cycles of every account
// in the folder together, its name in the first column; an account that has recorded no
// cycle yet adds none.
int WriteJournalCsv(const CommandLine& commandLine) {
    try {
        std::vector<std::unique_ptr<journal::Journal>> journals;
        std::vector<journal::NamedJournal> accounts;
        if (commandLine.accountsFolder) {
            QString refused;
            const auto files = AccountFilesOf(commandLine, refused);
            if (files.empty())
                throw std::runtime_error(refused.toStdString());
            for (const auto& settings : files) {
                accounts.push_back({text::Utf16ToUtf8(shell::AccountName(settings)), nullptr});
                const auto file = shell::SettingsFiles(settings).Journal();
                std::error_code error;
                if (!std::filesystem::exists(file, error))
                    continue;
                journals.push_back(
                    std::make_unique<journal::Journal>(file, journal::Journal::Mode::Read));
                accounts.back().journal = journals.back().get();
            }
        } else {
            journals.push_back(std::make_unique<journal::Journal>(
                shell::SettingsFiles(SettingsPathOf(commandLine)).Journal(),
                journal::Journal::Mode::Read));
        }
        const auto write = [&](std::ostream& out) {
            if (commandLine.accountsFolder)
                journal::WriteAccountsCyclesCsv(accounts, out);
            else
                journal::WriteCyclesCsv(*journals.front(), out);
        };
        if (*commandLine.journalCsv == "-") {
#ifdef _WIN32
            _setmode(_fileno(stdout), _O_BINARY); // CR LF as written, not doubled
#endif
            write(std::cout);
            std::cout.flush();
            if (!std::cout)
                throw std::runtime_error("стандартный вывод не принял CSV");
        } else {
            std::ostringstream csv;
            write(csv);
            try {
                platform::ReplaceFileContent(*commandLine.journalCsv, csv.str());
            } catch (const std::exception& e) {
                throw std::runtime_error("CSV не сохранен в \"" +
                                         platform::PathToUtf8(*commandLine.journalCsv) +
                                         "\": " + e.what());
            }
        }
        return 0;
    } catch (const std::exception& e) {
        CommandLine said;
        said.answer = QString::fromUtf8(e.what()) + QLatin1Char('\n');
        said.exitCode = 1;
        return Answer(said);
    }
}

// A text that reads as a sentence before the next one: a system's reason ends without a
// full stop.
std::string Sentence(std::string text) {
    if (!text.empty() && text.find_last_of(".!?") != text.size() - 1)
        text += '.';
    return text;
}

int SayFault(const std::string& text) {
    CommandLine said;
    said.answer = QString::fromStdString(text) + QLatin1Char('\n');
    said.exitCode = 1;
    return Answer(said);
}

// Whether a copy may hold the settings file: its lock is there, beside the file or, where
// the settings' folder cannot be written, in the user's own runtime folder.
bool SomeCopyMayHold(const std::filesystem::path& settingsPath) {
    std::error_code ec;
    const shell::SettingsFiles files(settingsPath);
    if (std::filesystem::exists(files.Lock(), ec))
        return true;
    return std::filesystem::exists(files.LockIn(platform::UserRuntimeFolder()), ec);
}

// After --set or --set-password wrote the file: the copy that holds it takes the keys from
// there (the values never travel, the password least of all). What it did, said after
// what was written.
int TellTheRunningCopy(const std::filesystem::path& file, const QString& written,
                       std::vector<std::string> keys) {
    CommandLine said;
    const QString writtenText =
        QStringLiteral("Записано в файл настроек \"%1\": %2.").arg(SettingsName(file), written);
    said.answer = writtenText + QLatin1Char('\n');
    if (!SomeCopyMayHold(file))
        return Answer(said);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // The socket needs the application object; --set runs before there is one.
    std::optional<QCoreApplication> application;
    int argc = 1;
    char name[] = "tarmaq-bot";
    char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        application.emplace(argc, argv);
    SingleInstance instance(file);
    switch (instance.Claim(SingleInstance::Request::Settings, keys)) {
    case SingleInstance::Outcome::First:
        break; // nothing runs on it after all
    case SingleInstance::Outcome::AskedTheOther: {
        const QByteArray reply = instance.Reply();
        if (reply.startsWith("taken\n")) {
            said.answer = writtenText + QStringLiteral(" Запущенный бот взял новые значения.\n");
        } else {
            const QString why = QString::fromUtf8(reply.mid(reply.indexOf('\n') + 1)).trimmed();
            said.answer = writtenText +
                          QStringLiteral(" Запущенный бот их не взял: %1\n")
                              .arg(why.isEmpty() ? QStringLiteral("он не сказал почему.") : why);
            said.exitCode = 1;
        }
        break;
    }
    case SingleInstance::Outcome::OtherNotReached:
        said.answer =
            writtenText + QStringLiteral(" Tarmaq Bot с этим файлом запущен, но не отвечает: новые "
                                         "значения он не взял.\n");
        said.exitCode = 1;
        break;
    }
    return Answer(said);
}

// The arguments' bytes of what --set gives as KEY=VALUE must be UTF-8 whatever the
// locale says: a byte that is not would be stored as U+FFFD. Windows hands the program its
// arguments as UTF-16, which is always taken whole.
std::optional<std::string> SetArgumentNotUtf8(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
#else
    constexpr std::string_view option = "--set", withValue = "--set=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--webEngineArgs")
            break;
        std::string_view given;
        if (argument == option && i + 1 < argc)
            given = argv[++i];
        else if (argument.starts_with(withValue))
            given = argument.substr(withValue.size());
        else
            continue;
        if (text::IsValidUtf8(given))
            continue;
        std::string shown;
        for (const char c : given) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x80 && byte >= 0x20) {
                shown += c;
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(byte));
                shown += hex;
            }
        }
        return "Значение --set \"" + shown +
               "\" не в кодировке UTF-8: такие байты записались бы искаженными. Задайте значение в "
               "UTF-8.";
    }
#endif
    return std::nullopt;
}

// One secret, one line of standard input: its end, "\n" or "\r\n", is no part of it. Beyond
// the longest line with its end the input is not read on. None, and `refused` says why,
// for no line or one too long.
std::optional<std::string> ReadSecretLine(const std::string& name, const std::string& lower,
                                          std::string& refused) {
    const bool typed = platform::StandardInputIsTerminal();
    if (typed) {
        std::fputs((name + ": ").c_str(), stderr);
        std::fflush(stderr);
    }
    constexpr std::size_t mostInput = shell::MostPasswordBytes + 2;
    auto secret = platform::ReadSecretInput(mostInput);
    if (secret && secret->size() > mostInput) {
        std::fill(secret->begin(), secret->end(), '\0');
        refused =
            name + " не записан: он длиннее " + std::to_string(shell::MostPasswordBytes) + " байт.";
        return std::nullopt;
    }
    if (secret && secret->ends_with('\n'))
        secret->pop_back();
    if (secret && secret->ends_with('\r'))
        secret->pop_back();
    if (!secret || secret->empty()) {
        refused = typed ? name + " не введен" : "Со стандартного ввода не пришел " + lower;
        refused += ": ожидается одна непустая строка.";
        return std::nullopt;
    }
    return secret;
}

// --set KEY=VALUE, --set-password and --set-secret KEY: one save of the file as it is now,
// under the save's lock (shell::ChangeSettings): every value is checked before anything is
// written, then all are written at once as the Start writes the settings (the password and
// the tokens protected). The file is written here, so this works while the program runs on
// it; that copy is then asked to take the values from the file. A secret is read before the
// lock is taken: typing takes its time.
int WriteSettings(const CommandLine& commandLine, int argc, char** argv) {
    const auto file = SettingsPathOf(commandLine);
    const std::string unchanged = " Файл настроек не изменен.";
    if (const auto notUtf8 = SetArgumentNotUtf8(argc, argv))
        return SayFault(*notUtf8 + unchanged);
    shell::SettingsChange change;
    shell::SecretsChange secrets;
    for (const auto& [key, text] : commandLine.sets)
        change.keys.emplace_back(key.toStdString(), text.toStdString());
    const auto forget = [&change, &secrets] {
        if (change.password)
            std::fill(change.password->begin(), change.password->end(), '\0');
        for (auto& [key, secret] : secrets)
            std::fill(secret.begin(), secret.end(), '\0');
    };
    try {
        auto protector = platform::CurrentUserProtector();
        std::string refused;
        if (commandLine.setPassword) {
            auto password = ReadSecretLine("Пароль", "пароль", refused);
            if (!password)
                return SayFault(refused + unchanged);
            change.password = std::move(*password);
        }
        if (commandLine.setSecret) {
            const auto key = commandLine.setSecret->toStdString();
            if (const auto notAToken = shell::SecretKeyRefused(key)) // said before any reading
                return SayFault(*notAToken + unchanged);
            auto secret = ReadSecretLine("Токен " + key, "токен " + key, refused);
            if (!secret)
                return SayFault(refused + unchanged);
            secrets.emplace_back(key, std::move(*secret));
        }
        const auto changed = shell::ChangeSettings(file, *protector, change, secrets);
        forget();
        if (!changed.problem.empty())
            std::fputs((changed.problem + '\n').c_str(), stderr);
        QStringList written;
        for (const auto& each : changed.written)
            written << QString::fromStdString(each);
        if (commandLine.setPassword)
            written << QStringLiteral("пароль (сохранен защищенным)");
        if (commandLine.setSecret)
            written << *commandLine.setSecret + QStringLiteral(" (сохранен защищенным)");
        std::vector<std::string> keys;
        for (const auto& [key, text] : commandLine.sets)
            keys.push_back(key.toStdString());
        if (commandLine.setPassword)
            keys.emplace_back("Pass");
        if (commandLine.setSecret)
            keys.push_back(commandLine.setSecret->toStdString());
        return TellTheRunningCopy(file, written.join(QStringLiteral(", ")), std::move(keys));
    } catch (const std::exception& e) {
        forget();
        return SayFault(Sentence(e.what()) + unchanged);
    }
}

// --notify-test: what "Проверить" does, said on the console: a line per channel that is on,
// and 0 only when every one of them got the notice.
int CheckNotices(const CommandLine& commandLine) {
    const auto file = SettingsPathOf(commandLine);
    shell::SettingsValues values;
    try {
        auto protector = platform::CurrentUserProtector();
        std::string problem;
        values = shell::LoadSettings(file, *protector, &problem);
        if (!problem.empty())
            std::fputs((problem + '\n').c_str(), stderr);
    } catch (const std::exception& e) {
        return SayFault(Sentence(e.what()));
    }
    const auto settings = shell::NotifySettingsOf(values);
    if (notify::ChannelsOn(settings).empty())
        return SayFault("Ни один канал уведомлений не включен в \"" + platform::PathToUtf8(file) +
                        "\": задайте Telegram=1, TelegramChat и токен (--set-secret "
                        "TelegramToken), NtfyUrl или WebhookUrl.");
    std::optional<QCoreApplication> application;
    int argc = 1;
    char name[] = "tarmaq-bot";
    char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        application.emplace(argc, argv);
    std::vector<NoticeCheck::Result> results;
    {
        NetworkHttpClient client;
        QEventLoop loop;
        NoticeCheck::Run(client, settings, values.login, [&](std::vector<NoticeCheck::Result> all) {
            results = std::move(all);
            loop.quit();
        });
        loop.exec();
    }
    bool all = true;
    for (const auto& result : results) {
        all = all && result.delivered;
        std::fputs((NoticeCheck::Line(result) + '\n').c_str(), result.delivered ? stdout : stderr);
    }
    return all ? 0 : 1;
}

// --status for several accounts: each one's program asked in turn. Plain, each account's
// lines begin with its name; with --json, an array of each one's object with its name
// ("account") and its settings file ("settings"), a stopped or absent one included. 0 only
// when every account's program answered.
int AskEveryAccount(const CommandLine& commandLine,
                    const std::vector<std::filesystem::path>& files) {
    using Outcome = SingleInstance::Outcome;
    QJsonArray objects;
    QString plain;
    bool everyOneAnswered = true;
    for (const auto& file : files) {
        const QString name = QString::fromStdU16String(shell::AccountName(file));
        QJsonObject status;
        QString text;
        SingleInstance instance(file);
        switch (instance.Claim(SingleInstance::Request::Status)) {
        case Outcome::AskedTheOther: {
            const auto reply = QJsonDocument::fromJson(instance.Reply());
            if (reply.isObject()) {
                status = reply.object();
                text = StatusReport::PlainText(status);
                break;
            }
            everyOneAnswered = false;
            status = StatusReport::NothingRuns(shell::SettingsFiles(file).Journal());
            status[QStringLiteral("program_running")] = true;
            text =
                QStringLiteral("Tarmaq Bot с файлом настроек \"%1\" не сообщил, как он работает.\n")
                    .arg(SettingsName(file));
            break;
        }
        case Outcome::First:
            everyOneAnswered = false;
            status = StatusReport::NothingRuns(shell::SettingsFiles(file).Journal());
            text = QStringLiteral("Tarmaq Bot с файлом настроек \"%1\" не запущен.\n")
                       .arg(SettingsName(file));
            break;
        case Outcome::OtherNotReached:
            everyOneAnswered = false;
            status = StatusReport::NothingRuns(shell::SettingsFiles(file).Journal());
            status[QStringLiteral("program_running")] = true;
            text = QStringLiteral("Tarmaq Bot с файлом настроек \"%1\" запущен, но не отвечает.\n")
                       .arg(SettingsName(file));
            if (!instance.Problem().isEmpty())
                text += instance.Problem() + QStringLiteral(".\n");
            break;
        }
        status[QStringLiteral("account")] = name;
        status[QStringLiteral("settings")] = SettingsName(file);
        objects.append(status);
        for (const auto& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            plain += name + QStringLiteral(": ") + line + QLatin1Char('\n');
    }
    const QByteArray out = commandLine.json
                               ? QJsonDocument(objects).toJson(QJsonDocument::Compact) + '\n'
                               : plain.toLocal8Bit();
    std::fputs(out.constData(), stdout);
    std::fflush(stdout);
    return everyOneAnswered ? 0 : 1;
}

} // namespace

std::vector<std::filesystem::path> AccountFilesOf(const CommandLine& commandLine,
                                                  QString& refused) {
    if (!commandLine.accountsFolder) {
        if (commandLine.settingsFiles.size() <= 1)
            return {SettingsPathOf(commandLine)};
        // Two names of one file (a link, a path through a linked folder) are one account.
        std::vector<std::filesystem::path> canonical;
        for (const auto& file : commandLine.settingsFiles) {
            const auto same = shell::SettingsFiles(file).Canonical();
            const auto seen = std::find(canonical.begin(), canonical.end(), same);
            if (seen != canonical.end()) {
                refused =
                    QStringLiteral("\"%1\" и \"%2\" - один и тот же файл настроек: "
                                   "укажите его один раз.")
                        .arg(SettingsName(
                                 commandLine.settingsFiles[std::size_t(seen - canonical.begin())]),
                             SettingsName(file));
                return {};
            }
            canonical.push_back(same);
        }
        return commandLine.settingsFiles;
    }
    const auto& folder = *commandLine.accountsFolder;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        refused = std::filesystem::exists(folder, error)
                      ? QStringLiteral("\"%1\" - не папка: --accounts ждет папку с файлами "
                                       "настроек.")
                            .arg(SettingsName(folder))
                      : QStringLiteral("Папка с файлами настроек \"%1\" не найдена.")
                            .arg(SettingsName(folder));
        return {};
    }
    auto files = shell::AccountFilesIn(folder);
    // A link in the folder to another of its settings files is that account once.
    std::vector<std::filesystem::path> canonical;
    std::erase_if(files, [&](const std::filesystem::path& file) {
        const auto same = shell::SettingsFiles(file).Canonical();
        if (std::find(canonical.begin(), canonical.end(), same) != canonical.end())
            return true;
        canonical.push_back(same);
        return false;
    });
    if (files.empty())
        refused = QStringLiteral("В папке \"%1\" нет ни одного файла настроек (*.ini). Создайте "
                                 "по файлу на учетную запись, например: tarmaq-bot --settings "
                                 "\"%1/pilot.ini\" --set Login=...")
                      .arg(SettingsName(folder));
    return files;
}

bool SeveralAccounts(const CommandLine& commandLine) {
    return commandLine.accountsFolder || commandLine.settingsFiles.size() > 1;
}

QStringList ArgumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

std::filesystem::path SettingsPathOf(const CommandLine& commandLine) {
    return commandLine.settingsFile
               ? *commandLine.settingsFile
               : shell::ChooseSettingsPath(platform::ExecutablePath().parent_path(),
                                           platform::UserConfigDir());
}

int Answer(const CommandLine& commandLine) {
#ifdef _WIN32
    // A windowed program has no console to print to.
    ::MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(commandLine.answer->utf16()),
                  L"Tarmaq Bot", commandLine.exitCode == 0 ? MB_ICONINFORMATION : MB_ICONERROR);
#else
    std::fputs(commandLine.answer->toLocal8Bit().constData(),
               commandLine.exitCode == 0 ? stdout : stderr);
#endif
    return commandLine.exitCode;
}

std::optional<int> RefuseUnusableSettingsPath(int argc, char** argv) {
    const auto commandLine = ParseCommandLine(SplitToolkitArguments(ArgumentsOf(argc, argv)).rest);
    if (commandLine.answer || !commandLine.settingsFile)
        return std::nullopt; // help, the version or a wrong command line: said as it is
    for (const auto& file : commandLine.settingsFiles)
        if (const auto refused = shell::SettingsPathRefused(file))
            return SayFault(*refused);
    return std::nullopt;
}

std::optional<int> AnswerWithoutAWindow(int argc, char** argv) {
    // Help and version need no display; the rest of the command line is read once the
    // application has taken its own options (-platform, -style...) out of it.
    if (!AsksForText(ArgumentsOf(argc, argv)))
        return std::nullopt;
    const auto early = ParseCommandLine(ArgumentsOf(argc, argv));
    if (early.answer || early.autostart || early.journalCsv || !early.sets.empty() ||
        early.setPassword || early.setSecret || early.notifyTest)
        ProgramEnd::LetHeldSignalsGo(); // only answered: Ctrl+C ends it
    if (early.answer)
        return Answer(early);
    if (early.autostart)
        return ChangeAutostart(early);
    if (early.journalCsv)
        return WriteJournalCsv(early);
    if (!early.sets.empty() || early.setPassword || early.setSecret)
        return WriteSettings(early, argc, argv);
    if (early.notifyTest)
        return CheckNotices(early);
    return std::nullopt;
}

// Answered without a window, so that a scheduler with no display can send them.
std::optional<int> AskTheRunningProgram(int argc, char** argv) {
    const auto arguments = ArgumentsOf(argc, argv);
    // --start too where no window could be opened: the copy running without one is asked.
    const bool startWithoutADisplay = arguments.contains(QStringLiteral("--start")) &&
                                      !arguments.contains(QStringLiteral("--headless")) &&
                                      !platform::DisplayReachable(std::nullopt, std::nullopt);
    if (!arguments.contains(QStringLiteral("--stop")) &&
        !arguments.contains(QStringLiteral("--show")) &&
        !arguments.contains(QStringLiteral("--status")) && !startWithoutADisplay)
        return std::nullopt;
    const auto commandLine = ParseCommandLine(arguments);
    if (commandLine.answer ||
        !(commandLine.stop || commandLine.show || commandLine.status || commandLine.start))
        return std::nullopt; // the full start says what is wrong
    if (commandLine.status && SeveralAccounts(commandLine)) {
        ProgramEnd::LetHeldSignalsGo();
        QString refused;
        const auto files = AccountFilesOf(commandLine, refused);
        if (files.empty())
            return SayFault(refused.toStdString());
        QCoreApplication application(argc, argv);
        return AskEveryAccount(commandLine, files);
    }
    const auto settingsPath = SettingsPathOf(commandLine);
    if (startWithoutADisplay && !commandLine.stop && !commandLine.show && !commandLine.status &&
        !SomeCopyMayHold(settingsPath))
        return std::nullopt; // no copy holds the settings file: the start says what it lacks
    if (commandLine.status || commandLine.stop || commandLine.show)
        ProgramEnd::LetHeldSignalsGo(); // only asks: Ctrl+C ends it
    QCoreApplication application(argc, argv);
    SingleInstance instance(settingsPath);
    CommandLine said;
    using Outcome = SingleInstance::Outcome;
    using Request = SingleInstance::Request;
    const Request request = commandLine.status ? Request::Status
                            : commandLine.stop ? Request::Stop
                            : commandLine.show ? Request::Show
                                               : Request::Start;
    switch (instance.Claim(request)) {
    case Outcome::AskedTheOther:
        return AnswerFromTheRunningProgram(commandLine, request, instance.Reply(), settingsPath);
    case Outcome::First:
        if (request == Request::Start)
            return std::nullopt; // nothing runs: the start goes on (and says what it lacks)
        if (commandLine.status && commandLine.json) {
            // A script reads an object whatever the answer: nothing runs, today's totals.
            const QJsonObject nothing =
                StatusReport::NothingRuns(shell::SettingsFiles(settingsPath).Journal());
            std::fputs((QJsonDocument(nothing).toJson(QJsonDocument::Compact) + '\n').constData(),
                       stdout);
            return 1;
        }
        return AnswerNothingRuns(settingsPath);
    case Outcome::OtherNotReached:
        said.answer =
            QStringLiteral("Tarmaq Bot с файлом настроек \"%1\" запущен, но не отвечает.\n")
                .arg(SettingsName(settingsPath));
        if (!instance.Problem().isEmpty())
            *said.answer += instance.Problem() + QStringLiteral(".\n");
        break;
    }
    said.exitCode = 1;
    return Answer(said);
}

int AnswerFromTheRunningProgram(const CommandLine& commandLine, SingleInstance::Request request,
                                const QByteArray& reply,
                                const std::filesystem::path& settingsPath) {
    using Request = SingleInstance::Request;
    CommandLine said;
    switch (request) {
    case Request::Status: {
        const auto status = QJsonDocument::fromJson(reply);
        if (!status.isObject()) {
            said.answer =
                QStringLiteral("Tarmaq Bot с файлом настроек \"%1\" не сообщил, как он работает.\n")
                    .arg(SettingsName(settingsPath));
            said.exitCode = 1;
            break;
        }
        said.answer = commandLine.json ? QString::fromUtf8(status.toJson(QJsonDocument::Compact)) +
                                             QLatin1Char('\n')
                                       : StatusReport::PlainText(status.object());
        break;
    }
    case Request::Show:
        if (reply.startsWith("no-window")) {
            said.answer =
                QStringLiteral(
                    "Tarmaq Bot с файлом настроек \"%1\" работает без окна: показать нечего. "
                    "Как он работает, скажет --status.\n")
                    .arg(SettingsName(settingsPath));
            said.exitCode = 1;
        }
        break;
    case Request::Start:
        // "refused CODE" and the running copy's words on the next line.
        if (reply.startsWith("refused ")) {
            const QByteArray head = reply.left(reply.indexOf('\n'));
            said.exitCode = head.mid(8).toInt();
            said.answer =
                QString::fromUtf8(reply.mid(head.size() + 1)).trimmed() + QLatin1Char('\n');
        }
        break;
    case Request::Stop:
    case Request::Settings: // said by --set itself
        break;
    }
    if (!said.answer)
        return 0;
    return Answer(said);
}

std::optional<int> AnswerWithoutADisplay(int argc, char** argv) {
    // Without a display the window toolkit would end the program with its own (English)
    // text and an abort.
    const auto toolkit = SplitToolkitArguments(ArgumentsOf(argc, argv));
    const auto local = [](const std::optional<QString>& text) -> std::optional<std::string> {
        if (!text)
            return std::nullopt;
        return text->toLocal8Bit().toStdString();
    };
    if (platform::DisplayReachable(local(toolkit.platform), local(toolkit.display)))
        return std::nullopt;
    if (const auto wrong = ParseCommandLine(toolkit.rest); wrong.answer)
        return Answer(wrong);
    CommandLine said;
    said.answer = QStringLiteral(
        "Для работы Tarmaq Bot нужен графический сеанс (X11 или Wayland), а его нет: "
        "переменные DISPLAY и WAYLAND_DISPLAY не указывают на работающий "
        "дисплей.\n");
    said.exitCode = 1;
    return Answer(said);
}

std::optional<int> AnswerBrowserCannotRun() {
#ifdef _WIN32
    return std::nullopt;
#else
    if (::geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return std::nullopt;
    // The switch that turns the sandbox off, in the engine's variable. After --webEngineArgs
    // this engine does not take it to its helper processes: they refuse all the same.
    if (qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' ').contains("--no-sandbox"))
        return std::nullopt;
    CommandLine said;
    said.answer =
        QStringLiteral("Tarmaq Bot запущен от имени root, а встроенный браузер под root не "
                       "работает, пока включена его "
                       "защита (песочница). Запустите бота от имени обычного пользователя или, "
                       "если это необходимо, "
                       "отключите песочницу: QTWEBENGINE_DISABLE_SANDBOX=1 в окружении.\n");
    said.exitCode = BrowserCannotRunExitCode;
    return Answer(said);
#endif
}

namespace {

QtMessageHandler toolkitHandler = nullptr;

void DropToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg && toolkitHandler)
        toolkitHandler(type, context, message); // the program ends: its last words are kept
}

} // namespace

void KeepToolkitMessagesOff() {
    if (qgetenv("TARMAQ_DEBUG") == "1")
        return;
    toolkitHandler = qInstallMessageHandler(DropToolkitMessage);
}

std::optional<int> ClaimTheSettingsFile(SingleInstance& instance, const CommandLine& commandLine,
                                        const std::function<int()>& notReached) {
    using Request = SingleInstance::Request;
    const auto settingsPath = SettingsPathOf(commandLine);
    const Request request = commandLine.start  ? Request::Start
                            : commandLine.stop ? Request::Stop
                                               : Request::Show;
    switch (instance.Claim(request)) {
    case SingleInstance::Outcome::First:
        if (commandLine.stop || commandLine.show)
            return AnswerNothingRuns(settingsPath);
        return std::nullopt;
    case SingleInstance::Outcome::AskedTheOther:
        // What it answered, if anything: that it has no window, why it did not start.
        return AnswerFromTheRunningProgram(commandLine, request, instance.Reply(), settingsPath);
    case SingleInstance::Outcome::OtherNotReached:
        return notReached();
    }
    return std::nullopt;
}

int AnswerNothingRuns(const std::filesystem::path& settings) {
    CommandLine nothing;
    nothing.answer = QStringLiteral("Tarmaq Bot с файлом настроек \"%1\" не запущен.\n")
                         .arg(SettingsName(settings));
    nothing.exitCode = 1;
    return Answer(nothing);
}

bool SessionAutostartOn(const std::filesystem::path& settings) {
#ifdef _WIN32
    return shell::RunEntryEnabled(platform::SystemHive(), platform::ExecutablePath(), settings);
#else
    return shell::AutostartOn(platform::UserConfigDir(), platform::ExecutablePath(), settings);
#endif
}

void SetSessionAutostart(bool on, const std::filesystem::path& settings) {
#ifdef _WIN32
    shell::SetRunEntry(platform::SystemHive(), on, platform::ExecutablePath(), settings);
#else
    shell::ChangeAutostart(on, platform::UserConfigDir(), platform::ExecutablePath(), settings);
#endif
}

} // namespace tarmaq::app
