#include "ActivityLog.h"
#include "AppIcon.h"
#include "EarlyAnswers.h"
#include "FileSystem.h"
#include "Fonts.h"
#include "HeadlessBot.h"
#include "MessageBoxes.h"
#include "Process.h"
#include "ProgramEnd.h"
#include "Protect.h"
#include "Registry.h"
#include "SettingsFiles.h"
#include "SingleInstance.h"
#include "TarmaqApplication.h"
#include "Unit1.h"
#include "WebEngineSetup.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

using namespace tarmaq;
using Request = app::SingleInstance::Request;

// The game's and the portal's addresses. The build's own, except in the copy the end-to-end
// tests start: that one plays against a simulator on whatever port it got, and takes the
// port from its environment, so that two tests can run side by side.
app::SiteAddresses Sites() {
    auto sites = app::SiteAddresses::FromBuild();
#ifdef TARMAQ_SIMULATOR_PORT_FROM_ENVIRONMENT
    const char* port = std::getenv("TARMAQ_SIMULATOR_PORT");
    if (port && *port && std::strspn(port, "0123456789") == std::strlen(port) &&
        std::strlen(port) <= 5) {
        for (std::string* url : {&sites.gameUrl, &sites.portalGameUrl, &sites.portalUrl})
            *url = url->substr(0, url->rfind(':') + 1) + port;
    }
    if (const char* telegram = std::getenv("TARMAQ_TELEGRAM_URL"); telegram && *telegram)
        sites.telegramUrl = telegram;
#endif
    return sites;
}

// The bot with no window, tray or display, until SIGTERM (or a second start's --stop and
// the end of its run: it waits for --start again).
int RunHeadless(QApplication& application, const app::CommandLine& commandLine) {
    const auto settingsPath = app::SettingsPathOf(commandLine);
    app::SingleInstance instance(settingsPath);
    const Request request = commandLine.start  ? Request::Start
                            : commandLine.stop ? Request::Stop
                                               : Request::Show;
    switch (instance.Claim(request)) {
    case app::SingleInstance::Outcome::First:
        if (commandLine.stop || commandLine.show)
            return app::AnswerNothingRuns(settingsPath);
        break;
    case app::SingleInstance::Outcome::AskedTheOther:
        return app::AnswerFromTheRunningProgram(commandLine, request, instance.Reply(),
                                                settingsPath);
    case app::SingleInstance::Outcome::OtherNotReached: {
        app::CommandLine said;
        said.answer =
            QStringLiteral("Tarmaq Bot уже запущен с файлом настроек \"%1\", но не отвечает.\n")
                .arg(QString::fromStdString(platform::PathToUtf8(settingsPath)));
        if (!instance.Problem().isEmpty())
            *said.answer += instance.Problem() + QStringLiteral(".\n");
        said.exitCode = 1;
        return app::Answer(said);
    }
    }
    auto protector = platform::CurrentUserProtector();
    app::HeadlessBot bot({settingsPath, protector.get(), &platform::SystemHive(), Sites(), {}});
    instance.ReplyTo = [&bot](Request asked) -> QByteArray {
        switch (asked) {
        case Request::Status:
            return QJsonDocument(bot.Session().Status().Json(/* window */ false))
                       .toJson(QJsonDocument::Compact) +
                   '\n';
        case Request::Show:
            return "no-window\n";
        case Request::Start: {
            // Tried before the answer, so that the later start says how it went.
            const auto why = bot.TryStart();
            if (why.outcome == app::HeadlessBot::Started::Yes)
                return {};
            const bool gameSite = why.outcome == app::HeadlessBot::Started::GameSiteWay;
            return QByteArray(gameSite ? "refused 2\n" : "refused 1\n") + why.text.toUtf8() + '\n';
        }
        case Request::Stop:
        case Request::Settings:
            return {};
        }
        return {};
    };
    instance.TakeSettings = [&bot](const std::vector<std::string>&) -> QByteArray {
        // As a reload: every value of the file, from the next cycle on.
        if (const auto refused = bot.Reload())
            return "refused\n" + refused->toUtf8() + '\n';
        return "taken\n";
    };
    instance.OnRequest = [&bot](Request asked) {
        if (asked == Request::Stop && bot.Session().Running())
            bot.Stop();
    };
    // SIGTERM (systemctl stop) ends it cleanly; SIGHUP (systemctl reload) reads settings.ini again.
    app::ProgramEnd ends;
    ends.OnEnd = [&](const QString& by) {
        if (bot.Session().Running())
            bot.Stop();
        bot.Session().Note("Программа завершена: " + by.toStdString());
        QCoreApplication::exit(0);
    };
    ends.ReloadOnHangup([&bot] { (void)bot.Reload(); });
    if (commandLine.start) {
        switch (bot.Start()) {
        case app::HeadlessBot::Started::Yes:
            break;
        case app::HeadlessBot::Started::GameSiteWay:
            return 2;
        case app::HeadlessBot::Started::Refused:
            return 1;
        }
    }
    return application.exec();
}

} // namespace

int main(int argc, char** argv) {
    // A signal from the first moment on is kept for the ProgramEnd made later.
    app::ProgramEnd::HoldSignals();
    app::KeepToolkitMessagesOff();
    platform::ForbidProcessDumps();
    // Without a window the toolkit needs no display: it draws nowhere.
    const bool headless = app::ArgumentsOf(argc, argv).contains(QStringLiteral("--headless"));
    if (headless) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The engine's account of the graphics it found is no business of the log's, but for
        // whoever asks for the toolkit's own lines.
        if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES") && qgetenv("TARMAQ_DEBUG") != "1")
            qputenv("QT_LOGGING_RULES", "qt.webenginecontext*=false");
    }
    browser::SetUpEngine(argc, argv);
    // Answered before any window, in this order: a --settings that can be no settings file;
    // help, the version, the autostart entry and the journal; a request to the program
    // already running; a missing display.
    if (const auto refused = app::RefuseUnusableSettingsPath(argc, argv))
        return *refused;
    if (const auto answered = app::AnswerWithoutAWindow(argc, argv))
        return *answered;
    if (const auto asked = app::AskTheRunningProgram(argc, argv))
        return *asked;
    if (!headless)
        if (const auto noDisplay = app::AnswerWithoutADisplay(argc, argv))
            return *noDisplay;
    // Before the lock: nothing is left behind.
    if (const auto noBrowser = app::AnswerBrowserCannotRun())
        return *noBrowser;

    app::TarmaqApplication application(argc, argv);
    const auto commandLine = app::ParseCommandLine(QCoreApplication::arguments());
    if (commandLine.answer)
        return app::Answer(commandLine);
    app::QtMessageBoxes boxes;
    try {
        QApplication::setApplicationName(QStringLiteral("Tarmaq Bot"));
        QApplication::setApplicationDisplayName(QStringLiteral("Tarmaq Bot"));
        QApplication::setDesktopFileName(QStringLiteral("tarmaq-bot"));
        app::LoadQtTexts(application);
        if (commandLine.headless)
            return RunHeadless(application, commandLine);
        QApplication::setWindowIcon(app::AppIcon());
        // The window hides to the notification area; the program ends only by "Закрыть".
        QApplication::setQuitOnLastWindowClosed(false);
        if (!application.ApplyStyle(QStringLiteral("Amakrits")))
            boxes.Error(nullptr, QStringLiteral("Не удалось применить оформление "
                                                "\"Amakrits\"; используется обычное."));
        app::ProvideTahoma();

        const auto settingsPath = app::SettingsPathOf(commandLine);

        // One program per settings file: a second start shows the first one's window, or
        // passes --start or --stop on to it.
        const Request request = commandLine.start  ? Request::Start
                                : commandLine.stop ? Request::Stop
                                                   : Request::Show;
        const QString settingsName = QString::fromStdString(platform::PathToUtf8(settingsPath));
        app::SingleInstance instance(settingsPath);
        switch (instance.Claim(request)) {
        case app::SingleInstance::Outcome::First:
            if (commandLine.stop || commandLine.show)
                return app::AnswerNothingRuns(settingsPath);
            break;
        case app::SingleInstance::Outcome::AskedTheOther:
            // What it answered, if anything: that it has no window, why it did not start.
            return app::AnswerFromTheRunningProgram(commandLine, request, instance.Reply(),
                                                    settingsPath);
        case app::SingleInstance::Outcome::OtherNotReached:
            boxes.Error(
                nullptr,
                QStringLiteral("Tarmaq Bot уже запущен с файлом настроек \"%1\", но не "
                               "отвечает. Закройте его или дождитесь, пока он завершится.%2")
                    .arg(settingsName,
                         instance.Problem().isEmpty()
                             ? QString()
                             : QLatin1Char(' ') + instance.Problem() + QLatin1Char('.')));
            return 1;
        }
        auto protector = platform::CurrentUserProtector();

        app::FormEnvironment environment{
            {settingsPath, protector.get(), &platform::SystemHive(), Sites(), {}},
            boxes,
            [settingsPath] { return app::SessionAutostartOn(settingsPath); },
            [settingsPath](bool on) { app::SetSessionAutostart(on, settingsPath); }};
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
                if (form.BotRunning() || form.StartWaiting())
                    form.StopBot();
                break;
            case Request::Status:
            case Request::Settings:
                break; // answered with the reply
            }
        };
        instance.TakeSettings = [&form](const std::vector<std::string>& keys) -> QByteArray {
            // Into the controls at once: the next Start saves them as they are now.
            if (const auto refused = form.TakeSettingsFromFile(keys))
                return "refused\n" + refused->toUtf8() + '\n';
            return "taken\n";
        };
        instance.ReplyTo = [&form](Request asked) -> QByteArray {
            if (asked != Request::Status)
                return {};
            return QJsonDocument(form.Session().Status().Json(/* window */ true))
                       .toJson(QJsonDocument::Compact) +
                   '\n';
        };
        // Ended from outside: the bot stops as "Стоп" would, the log says by what, and the
        // lock and the socket go with the program's normal end.
        app::ProgramEnd ends;
        bool ended = false;
        ends.OnEnd = [&](const QString& by) {
            form.StopBot();
            form.Session().Note("Программа завершена: " + by.toStdString());
            ended = true;
            QCoreApplication::exit(0); // also from inside a box, before the main loop runs
        };
        ends.OnSessionEnding = [&] {
            if (form.BotRunning())
                form.StopBot();
            form.Session().Note("Сеанс рабочего стола завершается");
        };
        if (!commandLine.hidden || !app::TrayIcon::Available())
            form.show();
        if (commandLine.start)
            form.StartWithSavedSettings();
        if (ended)
            return 0; // the end came while the start's box was open
        return application.exec();
    } catch (const std::exception& e) {
        if (commandLine.headless) {
            // Nobody could close a box here.
            app::CommandLine said;
            said.answer = QString::fromUtf8(e.what()) + QLatin1Char('\n');
            said.exitCode = 1;
            return app::Answer(said);
        }
        boxes.ShowError(QString::fromUtf8(e.what()));
    }
    return 1; // the program could not start
}
