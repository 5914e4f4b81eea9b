#include "BotSession.h"

#include "Bridge.h"
#include "FileSystem.h"
#include "IniFile.h"
#include "NavigationSound.h"
#include "PageCopies.h"
#include "TarmaqConfig.h"
#include "Utf8.h"

#include <QDateTime>
#include <QTime>

#include <algorithm>

namespace tarmaq::app {
namespace {

QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

} // namespace

std::uint32_t BotSession::MainInterval(std::int32_t pauseMinutes) {
    return static_cast<std::uint32_t>(pauseMinutes) * 60000u + 60000u;
}

SiteAddresses SiteAddresses::FromBuild() {
    return {config::GameUrl, config::PortalGameUrl, config::PortalUrl, config::GameName,
            config::PortalName};
}

BotSession::BotSession(SessionEnvironment environment, browser::Bridge& bridge,
                       bot::SettingsSource& settings, QObject* parent)
    : QObject(parent), env_(std::move(environment)), bridge_(bridge), settings_(settings),
      files_(env_.settingsPath), log_(files_.Log(), files_.Pages()) {
    mainTimer_ = new Timer(300000, this);
    transitTimer_ = new Timer(40000, this);
    mainTimer_->SetTimeScale(env_.timeScale);
    transitTimer_->SetTimeScale(env_.timeScale);
    connect(mainTimer_, &Timer::Tick, this, [this] { Guarded([this] { MainTimerTimer(); }); });
    connect(transitTimer_, &Timer::Tick, this,
            [this] { Guarded([this] { cycle_->TransitTimerTimer(); }); });
    // The pause before a failed page is loaded again: one tick, through the bot's gate.
    retryTimer_ = new QTimer(this);
    retryTimer_->setSingleShot(true);
    connect(retryTimer_, &QTimer::timeout, this,
            [this] { Guarded([this] { cycle_->RetryTimerTimer(); }); });

    cycle_ = std::make_unique<bot::BotCycle>(
        bridge_, static_cast<bot::BotHost&>(*this), static_cast<bot::SettingsSource&>(*this),
        bot::BotConfig{
            text::Utf8ToUtf16(env_.sites.portalUrl), text::Utf8ToUtf16(env_.sites.portalName),
            text::Utf8ToUtf16(env_.sites.gameUrl), text::Utf8ToUtf16(env_.sites.portalGameUrl)});
    // Redirects of the bot's own loads stay within the ways in, as its links do.
    bridge_.SetRedirectFence(
        [this](const std::u16string& url) { return cycle_ && cycle_->Fence().Allows(url); });
    bridge_.OnDocumentComplete = [this](const browser::LoadOutcome& load) {
        Guarded([&] { cycle_->WebDocumentComplete(load); });
    };
    bridge_.OnLog = [this](const std::string& text) { log_.Note(text); };
    // A handler that waited ends from the event loop, not inside Guarded.
    cycle_->SetOnIdle([this] { emit HandlerEnded(); });

    // Who hears what the bot does: the session itself (when the next cycle comes) and the
    // log; the views and the journal add themselves.
    cycle_->AddListener(news_);
    news_.Add(static_cast<bot::BotListener&>(*this));
    news_.Add(log_);
    status_ = std::make_unique<StatusReport>(*this);
    news_.Add(*status_);
    // The notices: a channel that keeps failing is said in the status line (and so the log).
    notices_ = std::make_unique<SessionNotices>(
        [this](const std::string& said) {
            SayStatus(bot::Status::Notices(text::Utf8ToUtf16(said)));
        },
        TelegramUrl(), JournalFile(), env_.timeScale);
    news_.Add(notices_->Listener());
}

void BotSession::KeepJournal() {
    if (journal_)
        return;
    journal_ = std::make_unique<journal::JournalRecorder>(
        JournalFile(), [this] { return std::int64_t(Now().toSecsSinceEpoch()); },
        [this](std::string text) { return log_.Mask(std::move(text)); },
        [this](const std::string& problem) { Report(problem); });
    journal_->SetPagesFolder(platform::PathToUtf8(files_.Pages().filename()));
    journal_->OnCycleEnded = [this](const journal::CycleRow&) { emit CycleEnded(); };
    journal_->OnCycleSaved = [this](const journal::CycleRow& row) { emit CycleSaved(row); };
    // The journal writes on a thread of its own; what it has written is told here, on ours.
    journal_->WhenWritten([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (journal_)
                    journal_->TellWritten();
            },
            Qt::QueuedConnection);
    });
    news_.Add(*journal_);
    notices_->KeepIn(*journal_);
}

BotSession::~BotSession() {
    // The cycle under way ends as stopped now, while everything it may tell still stands.
    if (journal_) {
        notices_->Unkept();
        journal_->WhenWritten(nullptr);
        journal_->OnCycleEnded = nullptr;
        journal_->OnCycleSaved = nullptr;
        journal_->ProgramEnding();
    }
    // The cycle talks to the bridge: no event of the page's reaches it any more.
    bridge_.OnDocumentComplete = nullptr;
    bridge_.OnLog = nullptr;
    bridge_.SetRedirectFence([](const std::u16string&) { return false; });
}

std::filesystem::path BotSession::JournalFile() const {
    return env_.journalFile.empty() ? files_.Journal() : env_.journalFile;
}

BotSession::Loaded BotSession::LoadSettings() {
    Loaded loaded;
    const auto unreadable = [&](const std::string& said, const std::string& why) {
        // The values stay the defaults, and Start writes nothing over the file.
        settingsUnread_ = true;
        Loaded none;
        none.outcome = shell::SettingsLoad::Outcome::Unreadable;
        none.said = said;
        none.status =
            bot::Status::SettingsUnreadable(text::Utf8ToUtf16(said), text::Utf8ToUtf16(why));
        return none;
    };
    auto load = shell::LoadSettingsFile(env_.settingsPath, *env_.protector);
    loaded.outcome = load.outcome;
    switch (load.outcome) {
    case shell::SettingsLoad::Outcome::Unreadable:
        return unreadable(load.said, load.why);
    case shell::SettingsLoad::Outcome::LoadedWithNotes: {
        std::vector<bot::SettingsNote> notes;
        for (const auto& note : load.notes)
            notes.push_back(
                {text::Utf8ToUtf16(note.words),
                 note.taken ? std::optional(text::Utf8ToUtf16(*note.taken)) : std::nullopt});
        loaded.status = bot::Status::SettingsNoted(std::move(notes));
        break;
    }
    case shell::SettingsLoad::Outcome::Loaded:
        break;
    }
    loaded.said = text::Utf16ToUtf8(bot::StatusText(loaded.status));
    loaded.values = std::move(load.values);
    try {
        loaded.passwordUnreadable =
            loaded.values.pass.empty() &&
            shell::StoredPasswordUnreadable(env_.settingsPath, *env_.protector);
    } catch (const platform::IniError& e) {
        return unreadable(e.what(), e.Reason()); // gone unreadable since
    }
    settingsUnread_ = false;
    account_ = loaded.values.login;
    return loaded;
}

void BotSession::Start(const shell::SettingsValues& values, const shell::SettingsValues* asLoaded) {
    log_.SetSecret(values.pass);
    for (const auto* token : {&values.telegramToken, &values.ntfyToken})
        log_.AlsoSecret(*token);
    SayStatus(bot::StatusKind::SavingSettings);
    if (asLoaded)
        shell::SaveSettingsOver(env_.settingsPath, values, *asLoaded, *env_.protector);
    else
        shell::SaveSettings(env_.settingsPath, values, *env_.protector);
    account_ = values.login;
    SayStatus(bot::StatusKind::SettingsSaved);

    // The step only silences a click: when it cannot be done the bot starts all the same.
    try {
        shell::SilenceNavigationSound(*env_.hive);
    } catch (const platform::RegistryError& e) {
        log_.Note(e.what());
    }

    ConfigureNotices(values, values.login);
    SayStatus(bot::StatusKind::BeginningLogin);
    emit WayInBeginning();
    cycle_->Begin(bot::WayInOfItem(values.type));
    running_ = true;
    emit RunningChanged(true);

    // The pause plus one minute, handed over as a count of milliseconds: at most 100
    // minutes, well within what the timer holds. The Start checked the pause already.
    const std::int32_t pauseMinutes =
        shell::CountValue(text::Utf8ToUtf16(values.mainPause)).value_or(0);
    nextCycle_ = nullptr;
    mainTimer_->SetInterval(MainInterval(pauseMinutes));
    mainTimer_->SetEnabled(true);
    emit NextCycleChanged();
}

void BotSession::TakeNotices(const shell::SettingsValues& values) {
    for (const auto* token : {&values.telegramToken, &values.ntfyToken})
        log_.AlsoSecret(*token);
    ConfigureNotices(values, account_);
}

std::string BotSession::TelegramUrl() const {
    return env_.sites.telegramUrl.empty() ? config::TelegramUrl : env_.sites.telegramUrl;
}

void BotSession::ConfigureNotices(const shell::SettingsValues& values, const std::string& account) {
    notify::NotifySettings settings = shell::NotifySettingsOf(values);
    notices_->Configure(settings, account);
    if (commands_ && !(settings == notify_))
        commands_->Use(settings); // a poll under way is let go, and reading begins anew
    notify_ = std::move(settings);
}

void BotSession::SteerFromTelegram(std::optional<SessionCommands::Steering> steering) {
    commands_.reset();
    if (!steering)
        return;
    if (!commandsClient_)
        commandsClient_ = std::make_unique<NetworkHttpClient>();
    commands_ = std::make_unique<SessionCommands>(*this, std::move(*steering), *commandsClient_,
                                                  notify_, TelegramUrl());
    commands_->Start();
}

void BotSession::Stop(notify::StopBy who) {
    if (running_)
        Notices().StoppedBy(who); // before the cycle's own stop, which then says nothing more
    Halt();
}

void BotSession::Halt() {
    running_ = false;
    cycle_->Stop();
    mainTimer_->SetEnabled(false); // the cycle's own timers go with it
    emit RunningChanged(false);
    SayStatus(bot::StatusKind::Stopped);
    emit NextCycleChanged();
}

bool BotSession::BetweenCycles() const {
    return mainTimer_->Enabled() && cycle_->BetweenCycles();
}

QString BotSession::NextCycleClock() {
    if (!running_ || !mainTimer_->Ticking())
        return {};
    if (outsideHours_)
        return Q(bot::ClockText(CurrentSettings().hours.from));
    return Now().time().addMSecs(mainTimer_->RemainingMs()).toString(QStringLiteral("HH:mm"));
}

QString BotSession::NextCycleText() {
    const QString clock = NextCycleClock();
    if (clock.isEmpty())
        return {};
    return (outsideHours_ ? QStringLiteral("Вне рабочего времени, продолжим в ")
                          : QStringLiteral("Следующий цикл в ")) +
           clock;
}

void BotSession::Guarded(const std::function<void()>& handler) {
    std::string error;
    try {
        handler();
        emit HandlerEnded();
        return;
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "Неизвестная ошибка";
    }
    log_.Error(error);
    ShowError(error, [] {});
}

void BotSession::Report(const std::string& utf8Message) {
    log_.Error(utf8Message);
    news_.ErrorReported(utf8Message);
}

void BotSession::MainTimerTimer() {
    // A new pause's period starts now, at the tick.
    if (auto change = std::exchange(nextCycle_, nullptr))
        change();
    cycle_->MainTimerTimer();
    emit NextCycleChanged(); // the timer has started its next period
}

void BotSession::FromTheNextCycle(std::function<void()> change) {
    if (running_)
        nextCycle_ = std::move(change);
    else
        change();
}

bot::BotSettings BotSession::Settings() {
    auto settings = settings_.Settings();
    // The log masks the password as it is when the bot uses it: on the way in, not as it
    // is being typed while the bot reads its other settings.
    if (cycle_ && (cycle_->State().LoginPhase == 1 || cycle_->WaitingForEnter()))
        log_.SetSecret(text::Utf16ToUtf8(settings.password));
    return settings;
}

QDateTime BotSession::Now() const {
    return env_.clock ? env_.clock() : QDateTime::currentDateTime();
}

int BotSession::Scaled(int milliseconds) const {
    if (env_.timeScale <= 1 || milliseconds <= 0)
        return milliseconds;
    return std::max(milliseconds / env_.timeScale, 1);
}

int BotSession::MinuteOfDay() {
    const QTime now = Now().time();
    return now.hour() * 60 + now.minute();
}

void BotSession::SetTransitTimerEnabled(bool enabled) {
    transitTimer_->SetEnabled(enabled);
}

void BotSession::SetRetryTimer(int milliseconds) {
    if (milliseconds > 0)
        retryTimer_->start(Scaled(milliseconds));
    else
        retryTimer_->stop();
}

void BotSession::Wait(int milliseconds, std::function<void()> done) {
    // Holds the bot, not the program: everything else goes on meanwhile.
    QTimer::singleShot(Scaled(milliseconds), Qt::PreciseTimer, this, std::move(done));
}

void BotSession::ShowLoginMessage(const std::u16string& text, std::function<void()> closed) {
    news_.UserNotified(text); // the bot needs the user, who may not see the window
    if (front_)
        front_->AskToLogIn(Q(text), std::move(closed));
    else
        closed();
}

void BotSession::ShowError(const std::string& utf8Message, std::function<void()> closed) {
    if (!front_ || !front_->ShowError(QString::fromUtf8(utf8Message), closed)) {
        news_.ErrorReported(utf8Message); // a box is open already, or none can be shown
        closed();
    } else {
        status_->ErrorSaid(QString::fromUtf8(utf8Message)); // --status tells it all the same
    }
}

void BotSession::StopForRefusedLogin(const std::u16string& text) {
    Halt(); // the refused login's notice is the one said
    SayStatus(bot::StatusKind::LoginRefused);
    news_.UserNotified(text); // for a player who is not at the screen
    if (front_)
        front_->LoginRefused(Q(text));
}

std::u16string BotSession::KeepPageCopy(const std::u16string& path, std::u16string_view body) {
    if (!pageCopies_)
        pageCopies_ = std::make_unique<shell::PageCopies>(
            files_.Pages(), [this](std::string text) { return log_.MaskSecrets(std::move(text)); });
    try {
        return text::Utf8ToUtf16(pageCopies_->Keep(
            Now().toSecsSinceEpoch(), text::Utf16ToUtf8(path), text::Utf16ToUtf8(body)));
    } catch (const std::exception& e) {
        Report(e.what()); // the notice itself still goes out
        return {};
    }
}

void BotSession::CycleBegun(bot::CycleStart, bot::WayIn) {
    outsideHours_ = false;
    emit NextCycleChanged();
}

void BotSession::WayInBegun(bot::WayIn, const std::u16string& login) {
    account_ = text::Utf16ToUtf8(login);
}

void BotSession::OutsideWorkingHours() {
    outsideHours_ = true;
    emit NextCycleChanged();
}

} // namespace tarmaq::app
