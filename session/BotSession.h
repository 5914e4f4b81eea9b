#pragma once

#include "ActivityLog.h"
#include "BotCycle.h"
#include "BotHost.h"
#include "BotListeners.h"
#include "BotSettings.h"
#include "JournalRecorder.h"
#include "Protect.h"
#include "Registry.h"
#include "SessionCommands.h"
#include "SessionNotices.h"
#include "Settings.h"
#include "SettingsFiles.h"
#include "StatusReport.h"
#include "Timer.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarmaq::browser {
class Bridge;
struct LoadOutcome;
} // namespace tarmaq::browser

namespace tarmaq::shell {
class PageCopies;
}

namespace tarmaq::app {

// The two ways into the game: addresses (scheme and host, no trailing slash) and the
// display names. The program uses the build's configuration values.
struct SiteAddresses {
    std::string gameUrl;
    std::string portalGameUrl;
    std::string portalUrl;
    std::string gameName;
    std::string portalName;
    // Telegram's Bot API, where the notices to Telegram go; empty: the build's.
    std::string telegramUrl = {};
    static SiteAddresses FromBuild();
};

// Where the bot finds what lies outside it; tests give their own.
struct SessionEnvironment {
    std::filesystem::path settingsPath;
    platform::PasswordProtector* protector = nullptr;
    platform::RegistryHive* hive = nullptr;
    SiteAddresses sites = SiteAddresses::FromBuild();
    // The journal of cycles; empty: the one beside the settings file (SettingsFiles).
    std::filesystem::path journalFile;
    // The date and the time of day the bot goes by (the working hours, when the next cycle
    // comes, the journal's times, the page copies' names); empty: the computer's clock.
    std::function<QDateTime()> clock;
    // How many times faster than they say the bot's periods and waits run: the main, transit
    // and retry periods and the settle waits together. 1 in the program as it is installed;
    // tests compress time with more.
    int timeScale = 1;
};

// What the bot asks of a person, where there is one: the window answers with its boxes
// and by coming up on the tab that concerns them. Without one the bot only says it (the
// status line, the log).
class SessionFront {
public:
    virtual ~SessionFront() = default;
    // The game-site login's box: "Войти" is on the page. Opened, not waited for: closed
    // is called once the box is closed.
    virtual void AskToLogIn(const QString& text, std::function<void()> closed) = 0;
    // An error that ended the handling of an event, opened with closed called once it is
    // closed; false when it cannot be shown now (a box is open already), and the status
    // line alone says it (closed is not called then).
    virtual bool ShowError(const QString& text, std::function<void()> closed) = 0;
    // The game refused the login twice and the bot has stopped: where it is mended.
    virtual void LoginRefused(const QString& text) = 0;
};

// One bot: its cycle on the bridge it is given, the main, transit and retry timers, the
// journal of cycles and bot.log beside the settings file. It reads the settings through
// the source it is given, at the moment it uses them. What it does and says goes to its
// listeners, which a window, a tray icon or a service add; what needs a person goes to
// its front, when it has one.
class BotSession : public QObject,
                   private bot::BotHost,
                   private bot::BotListener,
                   private bot::SettingsSource {
    Q_OBJECT
public:
    BotSession(SessionEnvironment environment, browser::Bridge& bridge,
               bot::SettingsSource& settings, QObject* parent = nullptr);
    ~BotSession() override;

    // Opens the journal of cycles, which hears from then on what the bot does; one that
    // cannot be kept is said now (the bot works without it).
    void KeepJournal();

    // Everyone who wants to hear what the bot does and says, in the order added.
    void AddListener(bot::BotListener& listener) { news_.Add(listener); }
    void RemoveListener(bot::BotListener& listener) { news_.Remove(listener); }
    void SetFront(SessionFront* front) { front_ = front; }

    // The settings file: its values, how the load went, and that in the status line's words
    // ("Настройки успешно загружены.", or what could not be read). A file that could not
    // be read is never written over until it has been read.
    struct Loaded {
        shell::SettingsValues values;
        shell::SettingsLoad::Outcome outcome = shell::SettingsLoad::Outcome::Loaded;
        std::string said;
        // The status that says it: its words are `said`.
        bot::Status status = bot::StatusOf(bot::StatusKind::SettingsLoaded);
        // The file holds a password stored protected that does not open here: the values
        // have none.
        bool passwordUnreadable = false;
    };
    Loaded LoadSettings();
    bool SettingsUnread() const { return settingsUnread_; }

    // Starts the bot on these settings, checked already: they are saved, the way in
    // begins and the main timer runs the pause plus a minute.
    // asLoaded: the values came from the file a moment ago (no window), and a key changed in
    // the file since then is not written over.
    void Start(const shell::SettingsValues& values,
               const shell::SettingsValues* asLoaded = nullptr);
    // Where the notices go from now, as the values have them (the settings taken again from
    // the file while the bot runs); the account stays the one under way.
    void TakeNotices(const shell::SettingsValues& values);
    // Stops the bot wherever it is: no timer, no retry, no phase, no navigation of its
    // afterwards. `who` is what the stopped notice names, where the bot was running.
    void Stop(notify::StopBy who);
    // Done at the main timer's next tick, before the cycle it begins (new settings, a new
    // pause): the cycle under way goes on as it began. While the bot is stopped, now.
    void FromTheNextCycle(std::function<void()> change);
    // The main timer's pause (minutes) from now on.
    void SetPause(std::int32_t minutes) { mainTimer_->SetInterval(MainInterval(minutes)); }
    bool Running() const { return running_; }
    // A main tick came outside the working hours, and no cycle has begun since.
    bool OutsideHours() const { return outsideHours_; }
    // Whether the bot waits for its main tick and for nothing else.
    bool BetweenCycles() const;
    // "Следующий цикл в 14:32" while the bot runs (outside the working hours, when it goes
    // on); empty while it is stopped.
    QString NextCycleText();
    // The same time alone, "HH:MM" (outside the working hours, when they begin).
    QString NextCycleClock();

    // The settings as the bot would read them now.
    bot::BotSettings CurrentSettings() { return settings_.Settings(); }

    // Runs a handler of an event; what escapes it is written down and shown in the error
    // box (or the status line while one is open). HandlerEnded follows one that ended well.
    void Guarded(const std::function<void()>& handler);

    // The session's own words: a status text, a line for the log only, an error the
    // status line shows (written down as well).
    void SayStatus(const bot::Status& status) { news_.StatusSaid(status); }
    void SayStatus(bot::StatusKind kind) { SayStatus(bot::StatusOf(kind)); }
    void Note(const std::string& text) { log_.Note(text); }
    void Report(const std::string& utf8Message);

    const std::filesystem::path& SettingsPath() const { return env_.settingsPath; }
    const SiteAddresses& Sites() const { return env_.sites; }
    platform::PasswordProtector* Protector() const { return env_.protector; }
    std::filesystem::path JournalFile() const;

    // For the views, the shell around the bot and the tests.
    bot::BotCycle& Cycle() { return *cycle_; }
    bot::BotHost& Host() { return *this; }
    bot::BotListener& Listeners() { return news_; }
    Timer& MainTimer() { return *mainTimer_; }
    Timer& TransitTimer() { return *transitTimer_; }
    QTimer& RetryTimer() { return *retryTimer_; }
    browser::Bridge& Bridge() { return bridge_; }
    journal::JournalRecorder* Journal() { return journal_.get(); }
    // The notices, as the bot tells them what it does.
    notify::Notifier& Notices() { return notices_->Listener(); }
    // The player's commands from their Telegram chat, read while Telegram is on in the
    // settings the notices were last given, steered as this copy steers the bot (the
    // window's button, or --start and --stop without one). No steering: none are read.
    void SteerFromTelegram(std::optional<SessionCommands::Steering> steering);
    shell::ActivityLog& Log() { return log_; }
    // How the bot stands, for a later start's --status.
    StatusReport& Status() { return *status_; }
    // The login as loaded, or as the way in under way began with it.
    const std::string& Account() const { return account_; }

signals:
    // When the next cycle comes has changed (a start, a main tick, a stop).
    void NextCycleChanged();
    // The bot started or stopped.
    void RunningChanged(bool running);
    // The settings are saved and the way in begins now.
    void WayInBeginning();
    // An event's handler ended well, or the bot is done with its events after one that
    // waited: a view may put the page to rest.
    void HandlerEnded();
    // The journal ended a cycle, or saved the one under way.
    void CycleEnded();
    void CycleSaved(const journal::CycleRow& row);

private:
    // bot::SettingsSource: the given source's, the log masking the password as it is.
    bot::BotSettings Settings() override;

    // bot::BotHost
    int MinuteOfDay() override;
    void SetTransitTimerEnabled(bool enabled) override;
    void SetRetryTimer(int milliseconds) override;
    void Wait(int milliseconds, std::function<void()> done) override;
    void ShowLoginMessage(const std::u16string& text, std::function<void()> closed) override;
    void ShowError(const std::string& utf8Message, std::function<void()> closed) override;
    void StopForRefusedLogin(const std::u16string& text) override;
    std::u16string KeepPageCopy(const std::u16string& path, std::u16string_view body) override;

    // bot::BotListener: when the next cycle comes.
    void CycleBegun(bot::CycleStart how, bot::WayIn way) override;
    void WayInBegun(bot::WayIn way, const std::u16string& login) override;
    void OutsideWorkingHours() override;

    // The stop itself, with no notice of its own.
    void Halt();
    void MainTimerTimer();
    // The main timer's period: the pause plus one minute.
    static std::uint32_t MainInterval(std::int32_t pauseMinutes);
    // The bot's clock, and a wait or a period of the bot's as long as it runs (compressed by
    // the time scale).
    QDateTime Now() const;
    int Scaled(int milliseconds) const;

    SessionEnvironment env_;
    browser::Bridge& bridge_;
    bot::SettingsSource& settings_;
    SessionFront* front_ = nullptr;
    shell::SettingsFiles files_; // the log, the journal and the page copies beside the settings
    shell::ActivityLog log_;
    bot::BotListeners news_;
    std::unique_ptr<StatusReport> status_;
    Timer* mainTimer_;
    Timer* transitTimer_;
    QTimer* retryTimer_;
    // Before the cycle, which tells it what the bot does: the cycle goes first.
    std::unique_ptr<SessionNotices> notices_;
    // The notices' settings as they were last given; the commands read with them.
    void ConfigureNotices(const shell::SettingsValues& values, const std::string& account);
    std::string TelegramUrl() const;
    notify::NotifySettings notify_;
    std::unique_ptr<NetworkHttpClient> commandsClient_; // the long polls', apart from the notices'
    std::unique_ptr<SessionCommands> commands_;
    std::unique_ptr<journal::JournalRecorder> journal_;
    std::unique_ptr<bot::BotCycle> cycle_;
    std::unique_ptr<shell::PageCopies> pageCopies_; // their folder beside the settings file
    std::string account_;
    bool settingsUnread_ = false;
    bool running_ = false;
    bool outsideHours_ = false;
    std::function<void()> nextCycle_;
};

} // namespace tarmaq::app
