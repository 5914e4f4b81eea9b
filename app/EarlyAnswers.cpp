#include "EarlyAnswers.h"

#include "Autostart.h"
#include "ConsoleInput.h"
#include "Display.h"
#include "FileSystem.h"
#include "IniFile.h"
#include "Journal.h"
#include "JournalCsv.h"
#include "PrivateFiles.h"
#include "Protect.h"
#include "Registry.h"
#include "Settings.h"
#include "SettingsFiles.h"
#include "SingleInstance.h"
#include "StatusReport.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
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
// program runs on the same settings file.
int WriteJournalCsv(const CommandLine& commandLine) {
    const auto file = shell::SettingsFiles(SettingsPathOf(commandLine)).Journal();
    try {
        const journal::Journal journal(file, journal::Journal::Mode::Read);
        if (*commandLine.journalCsv == "-") {
#ifdef _WIN32
            _setmode(_fileno(stdout), _O_BINARY); // CR LF as written, not doubled
#endif
            journal::WriteCyclesCsv(journal, std::cout);
            std::cout.flush();
            if (!std::cout)
                throw std::runtime_error("стандартный вывод не принял CSV");
        } else {
            std::ostringstream csv;
            journal::WriteCyclesCsv(journal, csv);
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

int SayFault(const std::string& text) {
    CommandLine said;
    said.answer = QString::fromStdString(text) + QLatin1Char('\n');
    said.exitCode = 1;
    return Answer(said);
}

// A password stored protected that this user cannot open here (another user's or
// machine's key, a key file that cannot be read). The load gives it as empty; writing that
// back would lose it.
bool StoredPasswordUnreadable(const std::filesystem::path& file, platform::PasswordProtector& protector) {
    const auto stored = platform::IniFile(file).ReadString("Auth", "Pass");
    if (!stored || !stored->starts_with(platform::ProtectedMarker))
        return false;
    const auto sealed = platform::Base64Decode(std::string_view(*stored).substr(platform::ProtectedMarker.size()));
    try {
        return !sealed || !protector.Open(*sealed);
    } catch (const std::exception&) {
        return true;
    }
}

// --set KEY=VALUE and --set-password: every value is checked before anything is written,
// then all are written at once as the Start writes the settings (the password protected).
// Only the file is touched, so this works while the program runs on it; that copy takes
// the values at its next Start.
int WriteSettings(const CommandLine& commandLine) {
    const auto file = SettingsPathOf(commandLine);
    const std::string unchanged = " Файл настроек не изменен.";
    try {
        auto protector = platform::CurrentUserProtector();
        std::string problem;
        // A file that cannot be read throws here, and is never written over.
        auto values = shell::LoadSettings(file, *protector, &problem);
        QStringList written;
        for (const auto& [key, text] : commandLine.sets) {
            if (const auto refused = shell::SetSettingFromText(values, key.toStdString(), text.toStdString()))
                return SayFault(*refused + unchanged);
            const auto* described = shell::FindSettingKey(key.toStdString());
            written << key + QLatin1Char('=') +
                           QString::fromStdString(described->item ? std::to_string(values.*described->item)
                                                  : described->text ? values.*described->text
                                                                    : (values.*described->flag ? "1" : "0"));
        }
        if (commandLine.setPassword) {
            const bool typed = platform::StandardInputIsTerminal();
            if (typed) {
                std::fputs("Пароль: ", stderr);
                std::fflush(stderr);
            }
            auto password = platform::ReadSecretLine();
            if (!password || password->empty())
                return SayFault(std::string(typed ? "Пароль не введен" : "Со стандартного ввода не пришел пароль") +
                                ": ожидается одна непустая строка." + unchanged);
            if (password->find('\r') != std::string::npos)
                return SayFault("В пароле есть перевод строки: ожидается одна строка." + unchanged);
            values.pass = std::move(*password);
            written << QStringLiteral("пароль (сохранен защищенным)");
        } else if (StoredPasswordUnreadable(file, *protector)) {
            return SayFault("Сохраненный пароль не удается прочитать под этим пользователем, а запись настроек "
                            "его потеряла бы. Задайте пароль заново вместе с этими ключами: --set-password." +
                            unchanged);
        }
        if (!problem.empty())
            std::fputs((problem + '\n').c_str(), stderr);
        try {
            shell::SaveSettings(file, values, *protector);
        } catch (const std::exception& e) {
            std::fill(values.pass.begin(), values.pass.end(), '\0');
            return SayFault(e.what()); // the keys before the failing one may be written
        }
        std::fill(values.pass.begin(), values.pass.end(), '\0');
        CommandLine said;
        said.answer = QStringLiteral("Записано в файл настроек \"%1\": %2. Запущенный бот возьмет новые значения "
                                     "при следующем старте.\n")
                          .arg(SettingsName(file), written.join(QStringLiteral(", ")));
        return Answer(said);
    } catch (const std::exception& e) {
        return SayFault(e.what() + unchanged);
    }
}

} // namespace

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

std::optional<int> AnswerWithoutAWindow(int argc, char** argv) {
    // Help and version need no display; the rest of the command line is read once the
    // application has taken its own options (-platform, -style...) out of it.
    if (!AsksForText(ArgumentsOf(argc, argv)))
        return std::nullopt;
    const auto early = ParseCommandLine(ArgumentsOf(argc, argv));
    if (early.answer)
        return Answer(early);
    if (early.autostart)
        return ChangeAutostart(early);
    if (early.journalCsv)
        return WriteJournalCsv(early);
    if (!early.sets.empty() || early.setPassword)
        return WriteSettings(early);
    return std::nullopt;
}

// Answered without a window, so that a scheduler with no display can send them.
std::optional<int> AskTheRunningProgram(int argc, char** argv) {
    const auto arguments = ArgumentsOf(argc, argv);
    // --start too where no window could be opened: the copy running without one is asked.
    const bool startWithoutADisplay = arguments.contains(QStringLiteral("--start")) &&
                                      !arguments.contains(QStringLiteral("--headless")) &&
                                      !platform::DisplayReachable(std::nullopt, std::nullopt);
    if (!arguments.contains(QStringLiteral("--stop")) && !arguments.contains(QStringLiteral("--show")) &&
        !arguments.contains(QStringLiteral("--status")) && !startWithoutADisplay)
        return std::nullopt;
    const auto commandLine = ParseCommandLine(arguments);
    if (commandLine.answer || !(commandLine.stop || commandLine.show || commandLine.status || commandLine.start))
        return std::nullopt; // the full start says what is wrong
    const auto settingsPath = SettingsPathOf(commandLine);
    std::error_code ec;
    const auto locked = [&] {
        const shell::SettingsFiles files(settingsPath);
        if (std::filesystem::exists(files.Lock(), ec))
            return true;
        // Where the settings' folder cannot be written, the lock is in the user's own
        // runtime folder.
        return std::filesystem::exists(files.LockIn(platform::UserRuntimeFolder()), ec);
    };
    if (startWithoutADisplay && !commandLine.stop && !commandLine.show && !commandLine.status && !locked())
        return std::nullopt; // no copy holds the settings file: the start says what it lacks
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
                                const QByteArray& reply, const std::filesystem::path& settingsPath) {
    using Request = SingleInstance::Request;
    CommandLine said;
    switch (request) {
    case Request::Status: {
        const auto status = QJsonDocument::fromJson(reply);
        if (!status.isObject()) {
            said.answer = QStringLiteral("Tarmaq Bot с файлом настроек \"%1\" не сообщил, как он работает.\n")
                              .arg(SettingsName(settingsPath));
            said.exitCode = 1;
            break;
        }
        said.answer = commandLine.json ? QString::fromUtf8(status.toJson(QJsonDocument::Compact)) + QLatin1Char('\n')
                                       : StatusReport::PlainText(status.object());
        break;
    }
    case Request::Show:
        if (reply.startsWith("no-window")) {
            said.answer = QStringLiteral("Tarmaq Bot с файлом настроек \"%1\" работает без окна: показать нечего. "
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
            said.answer = QString::fromUtf8(reply.mid(head.size() + 1)).trimmed() + QLatin1Char('\n');
        }
        break;
    case Request::Stop:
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
    return shell::AutostartEnabled(shell::AutostartEntryPath(platform::UserConfigDir()),
                                   platform::ExecutablePath(), settings);
#endif
}

void SetSessionAutostart(bool on, const std::filesystem::path& settings) {
#ifdef _WIN32
    shell::SetRunEntry(platform::SystemHive(), on, platform::ExecutablePath(), settings);
#else
    shell::SetAutostart(on, shell::AutostartEntryPath(platform::UserConfigDir()),
                        platform::ExecutablePath(), settings);
#endif
}

} // namespace tarmaq::app
