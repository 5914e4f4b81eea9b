/*
 * Answers the chat commands for one session: it asks the session and the steering functions how
 * things stand, acts through the steering, and words the outcome as a Russian reply. The
 * constructor gives the command poller this object as its target, along with a timer, a log line
 * and the offset's place. Start and stop check the state before acting and again after it, so the
 * reply tells what the session says then, not that a call was made. The journal reply is built
 * from a file path and a date, without the session.
 */
#include "SessionCommands.h"

#include "BotSession.h"
#include "HeadlessBot.h"
#include "Journal.h"

#include <QDateTime>
#include <QTimer>

#include <utility>

namespace tarmaq::app {

SessionCommands::SessionCommands(BotSession& session, Steering steering, notify::HttpClient& http,
                                 const notify::NotifySettings& settings, std::string apiUrl,
                                 notify::TelegramCommands::Timing timing, QObject* parent)
    : QObject(parent), session_(session), steering_(std::move(steering)) {
    // Made after session_ and steering_, because the poller gets *this as its target and functions
    // that use session_.
    commands_ = std::make_unique<notify::TelegramCommands>(
        std::move(apiUrl), settings,
        notify::TelegramCommands::Surroundings{
            http, *this,
            [this](int ms, std::function<void()> call) {
                // With this object as the context, the call runs on its thread and is dropped if
                // the object is gone before the wait ends.
                QTimer::singleShot(ms, this, std::move(call));
            },
            [this](const std::string& line) { session_.Note(line); },
            shell::SettingsFiles(session_.SettingsPath()).TelegramOffset()},
        std::move(timing));
}

SessionCommands::~SessionCommands() = default;

// Window stays false, and starting and boxWaits stay empty, which the callers below read as "no".
// The bot is held by reference, so it must outlive the steering.
SessionCommands::Steering SessionCommands::Steering::Of(HeadlessBot& bot) {
    Steering steering;
    steering.start = [&bot] {
        const auto why = bot.TryStart();
        return why.outcome == HeadlessBot::Started::Yes ? QString() : why.text;
    };
    steering.stop = [&bot] { bot.Stop(notify::StopBy::Command); };
    return steering;
}

// The text ends with a line break, which trimmed() takes off for the chat.
std::string SessionCommands::StatusText() {
    return StatusReport::PlainText(session_.Status().Json(steering_.window))
        .trimmed()
        .toStdString();
}

bool SessionCommands::Starting() const {
    // Calling an empty std::function throws, so the test for one comes first.
    return steering_.starting && steering_.starting();
}

std::string SessionCommands::StopBot() {
    // A start that still waits counts as something to stop, even though the session is not running
    // yet.
    if (!session_.Running() && !Starting())
        return "Бот уже остановлен.";
    session_.Note("Бот остановлен командой /stop из Telegram");
    steering_.stop();
    return session_.Running() ? "Бот не остановлен." : "Бот остановлен.";
}

std::string SessionCommands::StartBot() {
    if (session_.Running())
        return "Бот уже работает.";
    if (Starting())
        return "Бот запускается.";
    // Three outcomes follow: the session runs, the start waits for its moment, or neither, and
    // then the reason is told. The second Starting() matters because the call itself may leave a
    // start waiting.
    const QString why = steering_.start();
    if (session_.Running()) {
        session_.Note("Бот запущен командой /start из Telegram");
        const QString next = session_.NextCycleText();
        return ("Бот запущен." + (next.isEmpty() ? QString() : QLatin1Char('\n') + next))
            .toStdString();
    }
    if (Starting())
        return "Бот запускается.";
    // An empty reason here means that the steering has already shown it to the user, so the reply
    // points to the window.
    return ("Бот не запущен: " +
            (why.isEmpty() ? QStringLiteral("причина показана в окне программы") : why))
        .toStdString();
}

std::string SessionCommands::JournalText() {
    return JournalText(session_.JournalFile(), QDate::currentDate()).toStdString();
}

bool SessionCommands::BoxWaits() {
    return steering_.boxWaits && steering_.boxWaits();
}

QString SessionCommands::JournalText(const std::filesystem::path& journalFile, QDate today) {
    const auto totalsOf = [&](QDate day) {
        journal::Totals totals; // none yet: no journal was kept
        std::error_code ec;
        // The error_code overload does not throw, so a path that can't be checked is treated like
        // a missing journal and gives the default totals.
        if (std::filesystem::exists(journalFile, ec)) {
            const journal::Journal journal(journalFile, journal::Journal::Mode::Read);
            // The bounds are two local midnights. Adding a day to the date, not 86400 seconds,
            // keeps them right when the clocks change: a day of 23 hours gives 82800 seconds.
            totals = journal.TotalsBetween(day.startOfDay().toSecsSinceEpoch(),
                                           day.addDays(1).startOfDay().toSecsSinceEpoch());
        }
        return totals;
    };
    const auto line = [](const char* day, const journal::Totals& t) {
        return QStringLiteral("%1 по журналу: циклов %2, сборов прибыли %3, цепочек отправлено "
                              "%4, ключей %5, неудачных загрузок %6, повторных входов %7")
            .arg(QString::fromUtf8(day))
            .arg(t.cycles)
            .arg(t.profitCollections)
            .arg(t.chainsSent)
            .arg(t.keys)
            .arg(t.failedLoads)
            .arg(t.relogins);
    };
    // A failure on either day replaces the whole reply, so one day's totals are not sent without
    // the other's.
    try {
        return line("Сегодня", totalsOf(today)) + QLatin1Char('\n') +
               line("Вчера", totalsOf(today.addDays(-1)));
    } catch (const std::exception& e) {
        return QStringLiteral("Журнал не прочитан: ") + QString::fromUtf8(e.what());
    }
}

} // namespace tarmaq::app
