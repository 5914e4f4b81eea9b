#pragma once

#include "BotSession.h"
#include "BotSettings.h"

#include <QObject>
#include <QString>

#include <cstdio>
#include <memory>
#include <optional>

namespace tarmaq::app {

// The bot without a window, tray or display: its session on a page no view shows, its
// settings from the settings file, and what the status line would show as lines on
// standard output ("HH:MM:SS text"), the errors on standard error too. Nobody is there
// to close an error box: the error is said and the bot goes on.
class HeadlessBot : public QObject {
    Q_OBJECT
public:
    // The game's own site needs the user's "Войти", which nobody can press here.
    static constexpr const char* GameSiteNeedsTheWindow =
        "Без окна работает только вход через портал: на сайте игры нужно нажать «Войти».";

    // `account`: with several accounts in one program, the name each line this one says
    // begins with ("pilot: 12:00:00 ..."), so that the output tells them apart; empty with
    // one.
    explicit HeadlessBot(SessionEnvironment environment, std::FILE* out = stdout,
                         std::FILE* err = stderr, const QString& account = {},
                         QObject* parent = nullptr);
    ~HeadlessBot() override;

    // Starts the bot on the saved settings, as a Start with them would: false when it
    // cannot (the way in is the game's site, or a value the Start refuses), said.
    enum class Started { Yes, GameSiteWay, Refused };
    Started Start() { return TryStart().outcome; }
    // Why a Start now would not begin the bot, with the settings file as it is now: the
    // text said, and how (Yes when it would begin).
    struct WhyNot {
        Started outcome = Started::Yes;
        QString text;
    };
    WhyNot WhyNotStart();
    // The Start, and why it did not begin the bot where it did not (the words said).
    WhyNot TryStart();
    // `who`: what the stopped notice names.
    void Stop(notify::StopBy who) { session_->Stop(who); }
    // The settings file read again: the bot uses its values from the next cycle on. What a
    // Start here would refuse is refused, said as "Настройки не перечитаны: ..." and
    // returned; the values in force stay.
    std::optional<QString> Reload();

    BotSession& Session() { return *session_; }

private:
    class Lines;
    void Say(const QString& text, bool error = false);

    QString lastSaid_;
    QString lastError_;
    QString lead_; // "NAME: " before each line; empty with one account
    std::FILE* out_;
    std::FILE* err_;
    bot::HeldSettings settings_;
    shell::SettingsValues values_; // as last read from the file
    std::unique_ptr<Lines> lines_;
    std::unique_ptr<BotSession> session_;
};

} // namespace tarmaq::app
