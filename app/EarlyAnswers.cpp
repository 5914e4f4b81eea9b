#include "EarlyAnswers.h"

#include "Autostart.h"
#include "Display.h"
#include "FileSystem.h"
#include "Journal.h"
#include "JournalCsv.h"
#include "Registry.h"
#include "Settings.h"
#include "SettingsFiles.h"
#include "SingleInstance.h"
#include "StatusReport.h"

#include <QCoreApplication>
#include <QJsonDocument>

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
    QCoreApplication application(argc, argv);
    const auto settingsPath = SettingsPathOf(commandLine);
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
