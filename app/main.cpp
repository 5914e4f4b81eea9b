#include "Accounts.h"
#include "ActivityLog.h"
#include "EarlyAnswers.h"
#include "FileSystem.h"
#include "HeadlessAccounts.h"
#include "HeadlessBot.h"
#include "Process.h"
#include "ProgramEnd.h"
#include "Protect.h"
#include "QtTexts.h"
#include "Registry.h"
#include "SettingsFiles.h"
#include "SingleInstance.h"
#include "WebEngineSetup.h"
#include "WindowLibrary.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLibrary>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>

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

// How many times faster than they say the bot's periods run: 1, except in the copy the
// end-to-end tests start, which takes the time scale of its test from its environment
// (TARMAQ_TIME_SCALE), as the simulator beside it does.
int TimeScale() {
#ifdef TARMAQ_TIME_SCALE_FROM_ENVIRONMENT
    const char* scale = std::getenv("TARMAQ_TIME_SCALE");
    if (scale && *scale && std::strspn(scale, "0123456789") == std::strlen(scale) &&
        std::strlen(scale) <= 4)
        return std::max(std::atoi(scale), 1);
#endif
    return 1;
}

// The names the toolkit and the desktop know the program by.
void NameTheProgram() {
    QCoreApplication::setApplicationName(QStringLiteral("Tarmaq Bot"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tarmaq Bot"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tarmaq-bot"));
}

// The bot with no window, tray or display, until SIGTERM (or a second start's --stop and
// the end of its run: it waits for --start again).
int RunHeadless(QCoreApplication& application, const app::CommandLine& commandLine) {
    const auto settingsPath = app::SettingsPathOf(commandLine);
    app::SingleInstance instance(settingsPath);
    const auto asked = app::ClaimTheSettingsFile(instance, commandLine, [&] {
        app::CommandLine said;
        said.answer =
            QStringLiteral("Tarmaq Bot уже запущен с файлом настроек \"%1\", но не отвечает.\n")
                .arg(QString::fromStdString(platform::PathToUtf8(settingsPath)));
        if (!instance.Problem().isEmpty())
            *said.answer += instance.Problem() + QStringLiteral(".\n");
        said.exitCode = 1;
        return app::Answer(said);
    });
    if (asked)
        return *asked;
    auto protector = platform::CurrentUserProtector();
    app::HeadlessBot bot(
        {settingsPath, protector.get(), &platform::SystemHive(), Sites(), {}, {}, TimeScale()});
    app::SteerFromLaterStarts(instance, bot);
    // SIGTERM (systemctl stop) ends it cleanly; SIGHUP (systemctl reload) reads settings.ini again.
    app::ProgramEnd ends;
    ends.OnEnd = [&](const QString& by) {
        if (bot.Session().Running())
            bot.Stop(notify::StopBy::ProgramEnd);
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

// Several accounts without a window in this one program (several --settings, or
// --accounts DIR), each a bot of its own, until SIGTERM; SIGHUP reads every one's file again.
int RunHeadlessAccounts(QCoreApplication& application, const app::CommandLine& commandLine) {
    QString refused;
    const auto files = app::AccountFilesOf(commandLine, refused);
    if (files.empty()) {
        app::CommandLine said;
        said.answer = refused + QLatin1Char('\n');
        said.exitCode = 1;
        return app::Answer(said);
    }
    // Before the bots, which keep it to their end.
    auto protector = platform::CurrentUserProtector();
    app::HeadlessAccounts accounts(files);
    if (const auto held = accounts.Claim())
        return *held;
    accounts.MakeBots([&](const std::filesystem::path& file) {
        app::SessionEnvironment environment{
            file, protector.get(), &platform::SystemHive(), Sites(), {}, {}, TimeScale()};
        return environment;
    });
    app::ProgramEnd ends;
    ends.OnEnd = [&](const QString& by) {
        accounts.EndEach(by);
        QCoreApplication::exit(0);
    };
    ends.ReloadOnHangup([&accounts] { accounts.ReloadEach(); });
    if (commandLine.start)
        if (const auto noneStarted = accounts.StartEach())
            return *noneStarted;
    return application.exec();
}

// The window's library, beside the program in a build and in lib/tarmaq-bot beside bin/
// once installed: loaded only here, where a window opens. Nullptr, and why, where it cannot
// be loaded.
app::MakeWindowToolkitFunction LoadWindowLibrary(QString& why) {
    const auto folder = platform::ExecutablePath().parent_path();
    // Never unloaded: the application object it makes lives to the program's end.
    static QLibrary library;
    for (const auto& candidate :
         {folder / app::WindowLibraryName,
          folder.parent_path() / "lib" / "tarmaq-bot" / app::WindowLibraryName}) {
        library.setFileName(QString::fromStdString(platform::PathToUtf8(candidate)));
        if (!library.load())
            continue;
        if (auto make = reinterpret_cast<app::MakeWindowToolkitFunction>(
                library.resolve(app::MakeWindowToolkitName)))
            return make;
        why = QStringLiteral("в файле %1 нет окна (%2)")
                  .arg(library.fileName(), library.errorString());
        return nullptr;
    }
    why = QStringLiteral("файл %1 не найден рядом с программой или не открывается (%2)")
              .arg(QString::fromLatin1(app::WindowLibraryName), library.errorString());
    return nullptr;
}

// The program with its window: the window's library makes the application object, the
// boxes and the window.
int RunWithWindow(int& argc, char** argv) {
    QString why;
    const auto make = LoadWindowLibrary(why);
    if (!make) {
        app::CommandLine said;
        said.answer = QStringLiteral("Не удалось загрузить окно программы: %1\n").arg(why);
        said.exitCode = 1;
        return app::Answer(said);
    }
    const std::unique_ptr<app::WindowToolkit> toolkit(make(argc, argv));
    const auto commandLine = app::ParseCommandLine(QCoreApplication::arguments());
    if (commandLine.answer)
        return app::Answer(commandLine);
    try {
        NameTheProgram();
        app::LoadQtTexts(*QCoreApplication::instance());
        toolkit->Prepare();

        const auto settingsPath = app::SettingsPathOf(commandLine);

        // One program per settings file: a second start shows the first one's window, or
        // passes --start or --stop on to it.
        const QString settingsName = QString::fromStdString(platform::PathToUtf8(settingsPath));
        auto instance = std::make_unique<app::SingleInstance>(settingsPath);
        const auto asked = app::ClaimTheSettingsFile(*instance, commandLine, [&] {
            toolkit->Error(
                QStringLiteral("Tarmaq Bot уже запущен с файлом настроек \"%1\", но не "
                               "отвечает. Закройте его или дождитесь, пока он завершится.%2")
                    .arg(settingsName,
                         instance->Problem().isEmpty()
                             ? QString()
                             : QLatin1Char(' ') + instance->Problem() + QLatin1Char('.')));
            return 1;
        });
        if (asked)
            return *asked;
        auto protector = platform::CurrentUserProtector();

        // The window's accounts: this settings file and those the player added beside it in
        // this window (its account list), each held by this program as this one is, so that
        // a later start on any of them reaches this program. One that another program holds
        // is left to it. The other settings files of the folder are not taken: they may be
        // another copy's, started on its own.
        // The claims outlive the window: its bots end before their files are let go.
        std::map<std::filesystem::path, std::unique_ptr<app::SingleInstance>> claims;
        std::unique_ptr<app::ProgramWindows> window;
        const auto answerFor = [&window](app::SingleInstance& claim,
                                         const std::filesystem::path& file) {
            claim.OnRequest = [&window, file](Request asked) {
                auto* form = window ? window->Account(file) : nullptr;
                if (!form)
                    return;
                switch (asked) {
                case Request::Show:
                    form->RestoreFromTray();
                    break;
                case Request::Start:
                    if (!form->BotRunning())
                        form->StartWithSavedSettings();
                    break;
                case Request::Stop:
                    if (form->BotRunning() || form->StartWaiting())
                        form->StopBot(notify::StopBy::LaterStart);
                    break;
                case Request::Status:
                case Request::Settings:
                    break; // answered with the reply
                }
            };
            claim.TakeSettings = [&window,
                                  file](const std::vector<std::string>& keys) -> QByteArray {
                auto* form = window ? window->Account(file) : nullptr;
                if (!form)
                    return "taken\n";
                // Into the controls at once: the next Start saves them as they are now.
                if (const auto refused = form->TakeSettingsFromFile(keys))
                    return "refused\n" + refused->toUtf8() + '\n';
                return "taken\n";
            };
            claim.ReplyTo = [&window, file](Request asked) -> QByteArray {
                auto* form = window ? window->Account(file) : nullptr;
                if (asked != Request::Status || !form)
                    return {};
                return QJsonDocument(form->Status()).toJson(QJsonDocument::Compact) + '\n';
            };
        };
        // Holds one more account's file, where no other program holds it.
        const auto hold = [&](const std::filesystem::path& file) {
            auto claim = std::make_unique<app::SingleInstance>(file);
            if (!claim->ClaimIfFree())
                return false;
            answerFor(*claim, file);
            claims[file] = std::move(claim);
            return true;
        };
        app::WindowAccounts accounts;
        accounts.files.push_back(settingsPath);
        accounts.shownFirst = 0;
        for (const auto& file : shell::ListedAccounts(settingsPath))
            if (hold(file))
                accounts.files.push_back(file);
        answerFor(*instance, settingsPath);
        claims[settingsPath] = std::move(instance);
        const auto sites = Sites();
        accounts.sessionOf = [&protector, sites](const std::filesystem::path& file) {
            return app::SessionEnvironment{
                file, protector.get(), &platform::SystemHive(), sites, {}, {}, TimeScale()};
        };
        accounts.autostartEnabled = [](const std::filesystem::path& file) {
            return app::SessionAutostartOn(file);
        };
        accounts.setAutostart = [](bool on, const std::filesystem::path& file) {
            app::SetSessionAutostart(on, file);
        };
        // The account list keeps what the player added and removed for the next start.
        const auto relist = [&toolkit, settingsPath](const std::filesystem::path& added,
                                                     const std::filesystem::path& removed) {
            auto listed = shell::ListedAccounts(settingsPath);
            std::erase_if(listed, [&](const std::filesystem::path& file) {
                return file.filename() == removed.filename() || file.filename() == added.filename();
            });
            if (!added.empty())
                listed.push_back(added);
            try {
                shell::ListAccounts(settingsPath, listed);
            } catch (const std::exception& e) {
                toolkit->Error(QStringLiteral("Не удалось записать список аккаунтов: %1. "
                                              "При следующем запуске окно покажет не все "
                                              "аккаунты.")
                                   .arg(QString::fromUtf8(e.what())));
            }
        };
        accounts.added = [hold, relist](const std::filesystem::path& file) {
            relist(file, {});
            hold(file);
        };
        accounts.removed = [&claims, relist](const std::filesystem::path& file) {
            relist({}, file);
            claims.erase(file);
        };
        window = toolkit->MakeWindow(std::move(accounts));
        auto& form = *window->Account(settingsPath);
        // Ended from outside: every bot stops as "Стоп" would, each log says by what, and the
        // locks and the sockets go with the program's normal end.
        app::ProgramEnd ends;
        bool ended = false;
        ends.OnEnd = [&](const QString& by) {
            for (std::size_t i = 0; i < window->Count(); ++i) {
                window->Account(i).StopBot(notify::StopBy::ProgramEnd);
                window->Account(i).Note("Программа завершена: " + by.toStdString());
            }
            ended = true;
            QCoreApplication::exit(0); // also from inside a box, before the main loop runs
        };
        ends.OnSessionEnding = [&] {
            for (std::size_t i = 0; i < window->Count(); ++i) {
                auto& account = window->Account(i);
                if (account.BotRunning())
                    account.StopBot(notify::StopBy::ProgramEnd);
                account.Note("Сеанс рабочего стола завершается");
            }
        };
        if (!commandLine.hidden || !toolkit->TrayAvailable())
            window->Show();
        if (commandLine.start)
            form.StartWithSavedSettings();
        if (ended)
            return 0; // the end came while the start's box was open
        return QCoreApplication::exec();
    } catch (const std::exception& e) {
        toolkit->ShowError(QString::fromUtf8(e.what()));
    }
    return 1; // the program could not start
}

// The program without a window, on an application object that loads no widgets.
int RunWithoutAWindow(int& argc, char** argv) {
    QGuiApplication application(argc, argv);
    const auto commandLine = app::ParseCommandLine(QCoreApplication::arguments());
    if (commandLine.answer)
        return app::Answer(commandLine);
    try {
        NameTheProgram();
        app::LoadQtTexts(application);
        if (app::SeveralAccounts(commandLine))
            return RunHeadlessAccounts(application, commandLine);
        return RunHeadless(application, commandLine);
    } catch (const std::exception& e) {
        // Nobody could close a box here.
        app::CommandLine said;
        said.answer = QString::fromUtf8(e.what()) + QLatin1Char('\n');
        said.exitCode = 1;
        return app::Answer(said);
    }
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
    return headless ? RunWithoutAWindow(argc, argv) : RunWithWindow(argc, argv);
}
