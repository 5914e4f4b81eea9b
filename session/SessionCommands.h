#pragma once

#include "CommandTarget.h"
#include "HttpClient.h"
#include "NotifySettings.h"
#include "TelegramCommands.h"

#include <QDate>
#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tarmaq::app {

class BotSession;
class HeadlessBot;

// The player's commands from their Telegram chat, for one session: /status says what
// --status prints, /journal the journal's totals of today and yesterday, and /stop and
// /start do what the window's button does (or, without a window, what --stop and --start
// do), answered with how it went. The polling's waits run on the session's thread, and
// its lines go to the session's bot.log.
class SessionCommands : public QObject, private notify::CommandTarget {
    Q_OBJECT
public:
    // How the bot is steered where the session runs.
    struct Steering {
        // Whether the copy has a window (as --status says it).
        bool window = false;
        // Starts the bot as the button does with the saved settings: why it did not start
        // (empty: it did, or said why where the user sees it).
        std::function<QString()> start;
        // A start waits to begin as soon as it can (the window's browser engine is made
        // after its first paint). None: never.
        std::function<bool()> starting;
        // Stops the bot as the button does, also a start that waits.
        std::function<void()> stop;
        // Whether a box is open and waits for the person at the computer.
        std::function<bool()> boxWaits;

        // A copy without a window: as --start and --stop (nobody there to answer a box).
        static Steering Of(HeadlessBot& bot);
        // The window's is TForm1::CommandSteering: as its "Старт" and "Стоп", a box open
        // over it holding the commands off.
    };

    SessionCommands(BotSession& session, Steering steering, notify::HttpClient& http,
                    const notify::NotifySettings& settings, std::string apiUrl,
                    notify::TelegramCommands::Timing timing = {}, QObject* parent = nullptr);
    ~SessionCommands() override;

    // The commands are read from now on, with Telegram on in the settings.
    void Start() { commands_->Start(); }
    void Stop() { commands_->Stop(); }
    // The [Notify] settings changed (the "Уведомления" window, a reload).
    void Use(const notify::NotifySettings& settings) { commands_->Use(settings); }
    notify::TelegramCommands& Commands() { return *commands_; }

    // "Сегодня по журналу: ..." and "Вчера по журналу: ...", as --status words the totals.
    static QString JournalText(const std::filesystem::path& journalFile, QDate today);

private:
    // notify::CommandTarget
    std::string StatusText() override;
    std::string StopBot() override;
    std::string StartBot() override;
    std::string JournalText() override;
    bool BoxWaits() override;
    bool Starting() const;

    BotSession& session_;
    Steering steering_;
    std::unique_ptr<notify::TelegramCommands> commands_;
};

} // namespace tarmaq::app
