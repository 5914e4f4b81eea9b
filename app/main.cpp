#include "ActivityLog.h"
#include "AppIcon.h"
#include "Autostart.h"
#include "CommandLine.h"
#include "Display.h"
#include "FileSystem.h"
#include "Fonts.h"
#include "Journal.h"
#include "JournalCsv.h"
#include "MessageBox.h"
#include "Process.h"
#include "ProgramEnd.h"
#include "Protect.h"
#include "Registry.h"
#include "Settings.h"
#include "SettingsFiles.h"
#include "SingleInstance.h"
#include "TarmaqApplication.h"
#include "Unit1.h"
#include "WebEngineSetup.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <sstream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

QStringList ArgumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// --help, --version and a wrong command line are answered before any window: they work
// without a display.
int Answer(const tarmaq::app::CommandLine& commandLine) {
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

std::filesystem::path SettingsPathOf(const tarmaq::app::CommandLine& commandLine) {
    using namespace tarmaq;
    return commandLine.settingsFile ? *commandLine.settingsFile
                                    : shell::ChooseSettingsPath(platform::ExecutablePath().parent_path(),
                                                              platform::UserConfigDir());
}

// Starting with the session for this program and settings file: the user's Run key on
// Windows, the autostart entry elsewhere.
bool SessionAutostartOn(const std::filesystem::path& settings) {
    using namespace tarmaq;
#ifdef _WIN32
    return shell::RunEntryEnabled(platform::SystemHive(), platform::ExecutablePath(), settings);
#else
    return shell::AutostartEnabled(shell::AutostartEntryPath(platform::UserConfigDir()), platform::ExecutablePath(),
                                 settings);
#endif
}
void SetSessionAutostart(bool on, const std::filesystem::path& settings) {
    using namespace tarmaq;
#ifdef _WIN32
    shell::SetRunEntry(platform::SystemHive(), on, platform::ExecutablePath(), settings);
#else
    shell::SetAutostart(on, shell::AutostartEntryPath(platform::UserConfigDir()), platform::ExecutablePath(), settings);
#endif
}

// --stop and --show only ask the program already running on the settings file: answered
// without a window, so that a scheduler with no display can send them.
std::optional<int> AskTheRunningProgram(int argc, char** argv) {
    using namespace tarmaq;
    const auto arguments = ArgumentsOf(argc, argv);
    if (!arguments.contains(QStringLiteral("--stop")) && !arguments.contains(QStringLiteral("--show")))
        return std::nullopt;
    const auto commandLine = app::ParseCommandLine(arguments);
    if (commandLine.answer || !(commandLine.stop || commandLine.show))
        return std::nullopt; // the full start says what is wrong
    QCoreApplication application(argc, argv);
    const auto settingsPath = SettingsPathOf(commandLine);
    const QString settingsName = QString::fromStdString(platform::PathToUtf8(settingsPath));
    app::SingleInstance instance(settingsPath);
    app::CommandLine said;
    using Outcome = app::SingleInstance::Outcome;
    switch (instance.Claim(commandLine.stop ? app::SingleInstance::Request::Stop : app::SingleInstance::Request::Show)) {
    case Outcome::AskedTheOther:
        return 0;
    case Outcome::First:
        said.answer = QStringLiteral("Tarmaq Bot с файлом настроек \"%1\" не запущен.\n").arg(settingsName);
        break;
    case Outcome::OtherNotReached:
        said.answer = QStringLiteral("Tarmaq Bot с файлом настроек \"%1\" запущен, но не отвечает.\n").arg(settingsName);
        break;
    }
    said.exitCode = 1;
    return Answer(said);
}

// --autostart on|off: written or removed, then the program ends.
int ChangeAutostart(const tarmaq::app::CommandLine& commandLine) {
    tarmaq::app::CommandLine said;
    try {
        SetSessionAutostart(*commandLine.autostart, SettingsPathOf(commandLine));
        said.answer = *commandLine.autostart ? QStringLiteral("Бот будет запускаться при входе в систему.\n")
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
int WriteJournalCsv(const tarmaq::app::CommandLine& commandLine) {
    using namespace tarmaq;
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
        app::CommandLine said;
        said.answer = QString::fromUtf8(e.what()) + QLatin1Char('\n');
        said.exitCode = 1;
        return Answer(said);
    }
}

} // namespace

int main(int argc, char** argv) {
    using namespace tarmaq;
    platform::ForbidProcessDumps();
    browser::SetUpEngine(argc, argv);
    // Help and version need no display; the rest of the command line is read once the
    // application has taken its own options (-platform, -style...) out of it.
    if (app::AsksForText(ArgumentsOf(argc, argv))) {
        if (const auto early = app::ParseCommandLine(ArgumentsOf(argc, argv)); early.answer)
            return Answer(early);
        else if (early.autostart)
            return ChangeAutostart(early);
        else if (early.journalCsv)
            return WriteJournalCsv(early);
    }

    if (const auto asked = AskTheRunningProgram(argc, argv))
        return *asked;

    // Without a display the window toolkit would end the program with its own (English)
    // text and an abort: a wrong command line is still answered as such, and otherwise the
    // missing display is said in one line.
    const auto toolkit = app::SplitToolkitArguments(ArgumentsOf(argc, argv));
    const auto local = [](const std::optional<QString>& text) -> std::optional<std::string> {
        if (!text)
            return std::nullopt;
        return text->toLocal8Bit().toStdString();
    };
    if (!platform::DisplayReachable(local(toolkit.platform), local(toolkit.display))) {
        if (const auto wrong = app::ParseCommandLine(toolkit.rest); wrong.answer)
            return Answer(wrong);
        app::CommandLine said;
        said.answer =
            QStringLiteral("Для работы Tarmaq Bot нужен графический сеанс (X11 или Wayland), а его нет: "
                           "переменные DISPLAY и WAYLAND_DISPLAY не указывают на работающий "
                           "дисплей.\n");
        said.exitCode = 1;
        return Answer(said);
    }

    app::TarmaqApplication application(argc, argv);
    const auto commandLine = app::ParseCommandLine(QCoreApplication::arguments());
    if (commandLine.answer)
        return Answer(commandLine);
    try {
        QApplication::setApplicationName(QStringLiteral("Tarmaq Bot"));
        QApplication::setApplicationDisplayName(QStringLiteral("Tarmaq Bot"));
        QApplication::setDesktopFileName(QStringLiteral("tarmaq-bot"));
        QApplication::setWindowIcon(app::AppIcon());
        app::LoadQtTexts(application);
        // The window hides to the notification area; the program ends only by "Закрыть".
        QApplication::setQuitOnLastWindowClosed(false);
        if (!application.ApplyStyle(QStringLiteral("Amakrits")))
            app::MessageBox::Error(nullptr, QStringLiteral("Не удалось применить оформление "
                                                           "\"Amakrits\"; используется обычное."));
        app::ProvideTahoma();

        const auto settingsPath = SettingsPathOf(commandLine);

        // One program per settings file: a second start shows the first one's window, or
        // passes --start or --stop on to it.
        using Request = app::SingleInstance::Request;
        const Request request = commandLine.start  ? Request::Start
                                : commandLine.stop ? Request::Stop
                                                   : Request::Show;
        const QString settingsName = QString::fromStdString(platform::PathToUtf8(settingsPath));
        app::SingleInstance instance(settingsPath);
        switch (instance.Claim(request)) {
        case app::SingleInstance::Outcome::First:
            if (commandLine.stop || commandLine.show) {
                app::CommandLine nothing;
                nothing.answer = QStringLiteral("Tarmaq Bot с файлом настроек \"%1\" не запущен.\n").arg(settingsName);
                nothing.exitCode = 1;
                return Answer(nothing);
            }
            break;
        case app::SingleInstance::Outcome::AskedTheOther:
            return 0;
        case app::SingleInstance::Outcome::OtherNotReached:
            app::MessageBox::Error(
                nullptr, QStringLiteral("Tarmaq Bot уже запущен с файлом настроек \"%1\", но не "
                                        "отвечает. Закройте его или дождитесь, пока он завершится.")
                             .arg(settingsName));
            return 1;
        }
        auto protector = platform::CurrentUserProtector();
        shell::ActivityLog log(shell::SettingsFiles(settingsPath).Log());

        app::FormEnvironment environment{settingsPath,
                                         protector.get(),
                                         &platform::SystemHive(),
                                         &log,
                                         app::SiteAddresses::FromBuild(),
                                         [settingsPath] { return SessionAutostartOn(settingsPath); },
                                         [settingsPath](bool on) { SetSessionAutostart(on, settingsPath); },
                                         {}};
        app::TForm1 form(std::move(environment));
        instance.OnRequest = [&form](Request asked) {
            switch (asked) {
            case Request::Show:
                form.RestoreFromTray();
                break;
            case Request::Start:
                if (!form.BotRunning())
                    form.StartWithSavedSettings();
                break;
            case Request::Stop:
                if (form.BotRunning())
                    form.StopBot();
                break;
            }
        };
        // Ended from outside: the bot stops as "Стоп" would, the log says by what, and the
        // lock and the socket go with the program's normal end.
        app::ProgramEnd ends;
        bool ended = false;
        ends.OnEnd = [&](const QString& by) {
            form.StopBot();
            log.Note("Программа завершена: " + by.toStdString());
            ended = true;
            QCoreApplication::exit(0); // also from inside a box, before the main loop runs
        };
        ends.OnSessionEnding = [&] {
            if (form.BotRunning())
                form.StopBot();
            log.Note("Сеанс рабочего стола завершается");
        };
        if (!commandLine.hidden || !app::TrayIcon::Available())
            form.show();
        if (commandLine.start)
            form.StartWithSavedSettings();
        if (ended)
            return 0; // the end came while the start's box was open
        return application.exec();
    } catch (const std::exception& e) {
        app::ShowApplicationError(QString::fromUtf8(e.what()));
    }
    return 1; // the program could not start
}
