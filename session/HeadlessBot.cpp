#include "HeadlessBot.h"

#include "Bridge.h"
#include "StartCheck.h"
#include "Utf8.h"
#include "WebEngineSetup.h"

#include <QTime>

namespace tarmaq::app {

// What the window would show, as lines; what it would ask of the user, said.
class HeadlessBot::Lines : public bot::BotListener, public SessionFront {
public:
    explicit Lines(HeadlessBot& bot) : bot_(bot) {}

    // bot::BotListener
    void StatusSaid(const bot::Status& status) override {
        Say(QString::fromStdU16String(bot::StatusText(status)));
    }
    void KeysCounted(const std::u16string& text) override { Say(QString::fromStdU16String(text)); }
    // A notice beside the icon mostly repeats the status it follows: said once (Say).
    void UserNotified(const std::u16string& text) override { Say(QString::fromStdU16String(text)); }
    void ErrorReported(const std::string& utf8Message) override {
        Say(QString::fromUtf8(utf8Message));
    }

    // SessionFront
    void AskToLogIn(const QString&, std::function<void()> closed) override {
        // The way in was changed to the game's site while the bot ran: nobody can press
        // "Войти" here.
        bot_.session_->Log().Error(GameSiteNeedsTheWindow);
        bot_.Say(QString::fromUtf8(GameSiteNeedsTheWindow), true);
        bot_.session_->Stop(notify::StopBy::Bot);
        closed();
    }
    bool ShowError(const QString& text, std::function<void()> closed) override {
        bot_.Say(text, true); // nobody closes a box here: said, and the bot goes on
        closed();
        return true;
    }
    void LoginRefused(const QString&) override {} // the status said it

    void Say(const QString& text) { bot_.Say(text); }

private:
    HeadlessBot& bot_;
};

HeadlessBot::HeadlessBot(SessionEnvironment environment, std::FILE* out, std::FILE* err,
                         const QString& account, QObject* parent)
    : QObject(parent), lead_(account.isEmpty() ? QString() : account + QStringLiteral(": ")),
      out_(out), err_(err), lines_(std::make_unique<Lines>(*this)) {
    auto& bridge = browser::MakePageBridge(*this, [](const std::u16string&) { return false; });
    session_ = std::make_unique<BotSession>(std::move(environment), bridge, settings_);
    session_->SetFront(lines_.get());
    session_->AddListener(*lines_);
    // No one looks at the page: between cycles it is let go.
    connect(session_.get(), &BotSession::HandlerEnded, this, [this] {
        if (session_->BetweenCycles())
            session_->Bridge().Rest();
    });
    connect(session_.get(), &BotSession::RunningChanged, this, [this](bool running) {
        if (!running && !session_->Cycle().Busy())
            session_->Bridge().Rest(); // stopped: nothing to keep the page for
    });

    session_->SayStatus(bot::StatusKind::LoadingSettings);
    const auto loaded = session_->LoadSettings();
    values_ = loaded.values;
    settings_.Set(shell::BotSettingsOf(values_));
    session_->SayStatus(loaded.status);
    session_->KeepJournal();
    // The player's Telegram chat steers it as --start and --stop do, from now on.
    if (loaded.outcome != shell::SettingsLoad::Outcome::Unreadable)
        session_->TakeNotices(values_);
    session_->SteerFromTelegram(SessionCommands::Steering::Of(*this));
}

HeadlessBot::~HeadlessBot() {
    session_.reset();
}

void HeadlessBot::Say(const QString& text, bool error) {
    // A text that comes again and again (the fuel step's, for every line of a long page)
    // is said once.
    if (text == lastSaid_ && !error)
        return;
    lastSaid_ = text;
    if (error) {
        lastError_ = text;
        if (session_)
            session_->Status().ErrorSaid(text);
    }
    // Each line once: an error on standard error, the rest on standard output (a service's
    // journal takes both, a terminal shows both).
    const QByteArray line =
        (lead_ + QTime::currentTime().toString(QStringLiteral("HH:mm:ss ")) + text).toUtf8() + '\n';
    std::FILE* to = error ? err_ : out_;
    std::fwrite(line.constData(), 1, std::size_t(line.size()), to);
    std::fflush(to);
}

HeadlessBot::WhyNot HeadlessBot::WhyNotStart() {
    if (session_->Running())
        return {};
    // The file is what the window's controls are elsewhere: a Start takes it as it is now,
    // with what --set wrote meanwhile. One that cannot be read is never written over.
    const auto loaded = session_->LoadSettings();
    if (session_->SettingsUnread())
        return {Started::Refused, QString::fromUtf8(loaded.said)};
    values_ = loaded.values;
    const auto cannot =
        shell::WhyTheBotCannotStart(values_, /* withWindow */ false, loaded.passwordUnreadable);
    if (!cannot)
        return {};
    switch (cannot->why) {
    case shell::CannotStart::Why::GameSiteNeedsTheWindow:
        return {Started::GameSiteWay, QString::fromUtf8(GameSiteNeedsTheWindow)};
    case shell::CannotStart::Why::PasswordUnreadable:
        return {Started::Refused, QString::fromUtf8(shell::UnreadablePassword) +
                                      QStringLiteral(" (tarmaq-bot --set-password)")};
    case shell::CannotStart::Why::NoLoginOrPassword:
        return {Started::Refused,
                QStringLiteral("Сначала введите ваш логин и пароль! "
                               "(tarmaq-bot --set Login=... и tarmaq-bot --set-password)")};
    case shell::CannotStart::Why::UnusableSetting:
        return {Started::Refused, QString::fromUtf8(cannot->unusable->message)};
    }
    return {};
}

HeadlessBot::WhyNot HeadlessBot::TryStart() {
    if (session_->Running())
        return {};
    auto why = WhyNotStart();
    if (why.outcome != Started::Yes) {
        session_->Log().Error(why.text.toStdString()); // bot.log keeps why it did not start
        Say(why.text, true);
        return why;
    }
    settings_.Set(shell::BotSettingsOf(values_));
    // A file that cannot be written is said as any error is, and the bot stays stopped.
    lastError_.clear();
    // The values are the file's as loaded just now: a --set that lands before this save is
    // kept, and taken when its request comes.
    session_->Guarded([this] { session_->Start(values_, &values_); });
    if (session_->Running())
        return {};
    return {Started::Refused,
            lastError_.isEmpty() ? QStringLiteral("Бот не запущен.") : lastError_};
}

std::optional<QString> HeadlessBot::Reload() {
    const auto loaded = session_->LoadSettings();
    const auto keep = [this](const std::string& why) -> std::optional<QString> {
        // The bot goes on by the values it had.
        session_->Report("Настройки не перечитаны: " + why);
        return QString::fromStdString(why);
    };
    if (session_->SettingsUnread())
        return keep(loaded.said);
    if (loaded.outcome != shell::SettingsLoad::Outcome::Loaded)
        return keep(loaded.said); // a stored password this user cannot open, a value out of range
    const shell::SettingsValues values = loaded.values;
    // What a Start here refuses besides (a password that cannot be opened is said by the
    // load): the game's own site.
    if (const auto cannot = shell::WhyTheBotCannotStart(values, /* withWindow */ false)) {
        switch (cannot->why) {
        case shell::CannotStart::Why::GameSiteNeedsTheWindow:
            return keep(GameSiteNeedsTheWindow);
        case shell::CannotStart::Why::PasswordUnreadable:
        case shell::CannotStart::Why::NoLoginOrPassword:
            return keep("в файле нет логина или пароля.");
        case shell::CannotStart::Why::UnusableSetting:
            return keep(cannot->unusable->message);
        }
    }
    const auto pause = shell::CountValue(text::Utf8ToUtf16(values.mainPause));
    session_->FromTheNextCycle([this, values, pause] {
        values_ = values;
        settings_.Set(shell::BotSettingsOf(values_));
        session_->TakeNotices(values_);
        if (pause)
            session_->SetPause(*pause);
    });
    session_->SayStatus(bot::StatusKind::SettingsReloaded);
    return std::nullopt;
}

} // namespace tarmaq::app
