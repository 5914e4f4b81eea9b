/*
 * Gathers what the bot says as it works and joins it with the session's present state into one
 * JSON object, which can then be put into Russian lines. The listener methods keep just the latest
 * status line, notice and error; Json reads the rest from the session and the journal at the
 * moment it is asked. The text is made from the JSON alone, so it needs no session and also serves
 * the object for a program that is not running. The keys and the reason words are thus a contract
 * between the two halves and must be changed together.
 */
#include "StatusReport.h"

#include "BotSession.h"
#include "Journal.h"
#include "PageWatch.h"
#include "Utf8.h"

#include <QDate>
#include <QDateTime>
#include <QJsonValue>
#include <QStringList>

#include <filesystem>

namespace tarmaq::app {

StatusReport::StatusReport(BotSession& session) : session_(session) {}

void StatusReport::StatusSaid(const bot::Status& status) {
    status_ =
        QString::fromStdString(session_.Log().Mask(text::Utf16ToUtf8(bot::StatusText(status))));
}

void StatusReport::ErrorReported(const std::string& utf8Message) {
    // An error takes the place of the status line as well as being kept as the last error, while
    // ErrorSaid by itself leaves the status line alone.
    status_ = QString::fromStdString(session_.Log().Mask(utf8Message));
    ErrorSaid(QString::fromUtf8(utf8Message));
}

void StatusReport::ErrorSaid(const QString& text) {
    error_ = QString::fromStdString(session_.Log().Mask(text.toStdString()));
    errorAt_ = QDateTime::currentSecsSinceEpoch();
}

void StatusReport::CycleBegun(bot::CycleStart how, bot::WayIn) {
    // Just a fresh start clears the refusal. A cycle begun in another way leaves it, so Json goes
    // on giving it as the reason why no cycle comes.
    if (how == bot::CycleStart::Start)
        loginRefused_ = false;
}

void StatusReport::LoginRefused() {
    loginRefused_ = true;
    Notice(NoticeKind::LoginRefused,
           QString::fromStdU16String(std::u16string(bot::LoginRefusedText)));
}

void StatusReport::PageChanged(const std::u16string& path, const std::u16string& marker,
                               const std::u16string&) {
    Notice(NoticeKind::PageChanged, QString::fromStdU16String(bot::PageChangedText(path, marker)));
}

void StatusReport::PagesAsExpected() {
    Notice(NoticeKind::PagesBack,
           QString::fromStdU16String(std::u16string(bot::PagesAsExpectedText)));
}

// An empty notice_ is what Json takes for "no notice". After a refused login the first count
// clears it; after a page change the counts leave it, until PagesAsExpected replaces it, and the
// next count then clears that.
void StatusReport::CountRead(bot::Section, int, bool) {
    // In the game and reading its pages: a refused login or the pages' return is old news.
    if (noticeKind_ != NoticeKind::PageChanged)
        notice_.clear();
}

// There is one slot: a new notice replaces the one before, whatever its kind, and the kind decides
// whether CountRead may clear it.
void StatusReport::Notice(NoticeKind kind, const QString& text) {
    noticeKind_ = kind;
    notice_ = text;
    noticeAt_ = QDateTime::currentSecsSinceEpoch();
}

QJsonObject StatusReport::Json(bool window) {
    QJsonObject status;
    const bool running = session_.Running();
    status[QStringLiteral("running")] = running;
    status[QStringLiteral("program_running")] = true;
    status[QStringLiteral("window")] = window;
    // While it runs, the way in under way, whatever "Авторизация" shows meanwhile.
    const auto way = running ? session_.Cycle().WayUnderWay() : session_.CurrentSettings().way;
    // Null when neither way is chosen, which PlainText words as a way not chosen.
    status[QStringLiteral("way")] = way == bot::WayIn::Portal ? QJsonValue(QStringLiteral("portal"))
                                    : way == bot::WayIn::GameSite
                                        ? QJsonValue(QStringLiteral("game"))
                                        : QJsonValue();
    status[QStringLiteral("status")] = status_;
    status[QStringLiteral("keys")] = session_.Cycle().State().KeysFound;
    // Waiting for the login counts only while the bot runs, so a stopped bot does not ask the user
    // to press the button.
    status[QStringLiteral("waiting_login")] = running && session_.Cycle().WaitingForEnter();

    // One clock text serves two keys. Within working hours it is the next cycle; outside them it
    // goes to resumes_at, and next_cycle is null with the reason beside it.
    const QString next = session_.NextCycleClock();
    if (running && !session_.OutsideHours() && !next.isEmpty()) {
        status[QStringLiteral("next_cycle")] = next;
        status[QStringLiteral("no_next_cycle")] = QJsonValue();
    } else {
        status[QStringLiteral("next_cycle")] = QJsonValue();
        // The order decides: outside hours counts first, and only for a running bot, then a
        // refused login, then a plain stop. A bot stopped at night after a refusal therefore says
        // login_refused.
        status[QStringLiteral("no_next_cycle")] = running && session_.OutsideHours()
                                                      ? QStringLiteral("outside_hours")
                                                  : loginRefused_ ? QStringLiteral("login_refused")
                                                                  : QStringLiteral("stopped");
        if (running && session_.OutsideHours())
            status[QStringLiteral("resumes_at")] = next;
    }

    PutToday(status, session_.JournalFile());

    if (notice_.isEmpty()) {
        status[QStringLiteral("last_notice")] = QJsonValue();
    } else {
        // The time is written in ISO form, which PlainText parses back before showing it.
        QJsonObject notice;
        notice[QStringLiteral("text")] = notice_;
        notice[QStringLiteral("time")] =
            QDateTime::fromSecsSinceEpoch(noticeAt_).toString(Qt::ISODate);
        status[QStringLiteral("last_notice")] = notice;
    }
    if (error_.isEmpty()) {
        status[QStringLiteral("last_error")] = QJsonValue();
    } else {
        QJsonObject error;
        error[QStringLiteral("text")] = error_;
        error[QStringLiteral("time")] =
            QDateTime::fromSecsSinceEpoch(errorAt_).toString(Qt::ISODate);
        status[QStringLiteral("last_error")] = error;
    }
    return status;
}

// Puts either an object under "today", or null there and the reason under "journal_problem". A
// journal that does not exist is no failure: it gives an object with the default totals.
void StatusReport::PutToday(QJsonObject& status, const std::filesystem::path& journalFile) {
    // Today's totals from the journal, read beside the one the bot writes.
    QJsonObject today;
    try {
        journal::Totals totals; // none yet: no journal was kept
        std::error_code ec;
        if (std::filesystem::exists(journalFile, ec)) {
            const journal::Journal journal(journalFile, journal::Journal::Mode::Read);
            const std::int64_t from = QDate::currentDate().startOfDay().toSecsSinceEpoch();
            // From local midnight to one second past now, so rows of the current second lie below
            // the upper bound.
            totals = journal.TotalsBetween(from, QDateTime::currentSecsSinceEpoch() + 1);
        }
        // The cast picks QJsonValue's 64-bit constructor; another integer type could leave the
        // choice ambiguous.
        today[QStringLiteral("cycles")] = qint64(totals.cycles);
        today[QStringLiteral("collections")] = qint64(totals.profitCollections);
        today[QStringLiteral("chains_sent")] = qint64(totals.chainsSent);
        today[QStringLiteral("keys")] = qint64(totals.keys);
        today[QStringLiteral("failed_loads")] = qint64(totals.failedLoads);
        today[QStringLiteral("relogins")] = qint64(totals.relogins);
        // Set after the reading has succeeded, so a failure leaves no partial totals behind.
        status[QStringLiteral("today")] = today;
    } catch (const std::exception& e) {
        status[QStringLiteral("today")] = QJsonValue();
        status[QStringLiteral("journal_problem")] = QString::fromUtf8(e.what());
    }
}

// Gives the keys that PlainText reads, with null where only a running program could tell. Put into
// words, null keys become 0, a null way becomes "not chosen", and "not_running" falls to the last
// branch, which says that the bot is stopped.
QJsonObject StatusReport::NothingRuns(const std::filesystem::path& journalFile) {
    QJsonObject status;
    status[QStringLiteral("running")] = false;
    status[QStringLiteral("program_running")] = false;
    status[QStringLiteral("window")] = false;
    for (const char* none : {"way", "status", "keys", "next_cycle", "last_notice", "last_error"})
        status[QLatin1String(none)] = QJsonValue();
    status[QStringLiteral("no_next_cycle")] = QStringLiteral("not_running");
    status[QStringLiteral("waiting_login")] = false;
    PutToday(status, journalFile);
    return status;
}

// Missing or null values need no checks of their own, since QJsonValue turns them into an empty
// string, false or 0. The blocks for the notice and the error are left out when their value is not
// an object.
QString StatusReport::PlainText(const QJsonObject& status) {
    QStringList lines;
    const QString way = status.value(QStringLiteral("way")).toString();
    const QString wayText = way == QStringLiteral("portal") ? QStringLiteral("вход через портал")
                            : way == QStringLiteral("game")
                                ? QStringLiteral("вход через сайт игры")
                                : QStringLiteral("способ входа не выбран");
    // Either sentence has a %1, filled with the way in after the choice is made.
    lines << (status.value(QStringLiteral("running")).toBool()
                  ? QStringLiteral("Бот работает, %1.")
                  : QStringLiteral("Бот остановлен, %1."))
                 .arg(wayText);
    lines << QStringLiteral("Строка состояния: ") +
                 status.value(QStringLiteral("status")).toString();
    if (status.value(QStringLiteral("waiting_login")).toBool())
        lines << QStringLiteral(
            "Ждем входа: форма игры заполнена, нажмите кнопку 'Войти' на странице игры.");
    lines << QStringLiteral("Найдено ключей с запуска программы: %1")
                 .arg(status.value(QStringLiteral("keys")).toInt());
    // A null next_cycle reads as an empty string, and then the reason word chooses the line. An
    // unknown reason is worded as a stopped bot.
    const QString next = status.value(QStringLiteral("next_cycle")).toString();
    const QString none = status.value(QStringLiteral("no_next_cycle")).toString();
    if (!next.isEmpty())
        lines << QStringLiteral("Следующий цикл в ") + next;
    else if (none == QStringLiteral("outside_hours"))
        lines << QStringLiteral("Следующего цикла нет: вне рабочего времени, продолжим в ") +
                     status.value(QStringLiteral("resumes_at")).toString();
    else if (none == QStringLiteral("login_refused"))
        lines << QStringLiteral("Следующего цикла нет: вход отклонен, бот остановлен");
    else
        lines << QStringLiteral("Следующего цикла нет: бот остановлен");
    const QJsonValue today = status.value(QStringLiteral("today"));
    // Null here means that the journal could not be read, so the else branch tells the reason
    // instead of showing zeros.
    if (today.isObject()) {
        const QJsonObject t = today.toObject();
        const auto n = [&](const char* key) {
            // toInteger keeps 64-bit counts; toInt would give 0 for a value beyond the range of
            // int.
            return QString::number(t.value(QLatin1String(key)).toInteger());
        };
        // The six values fill %1 to %6 in the order given, so the words and the arguments must be
        // kept in step.
        lines << QStringLiteral("Сегодня по журналу: циклов %1, сборов прибыли %2, цепочек "
                                "отправлено %3, ключей %4, "
                                "неудачных загрузок %5, повторных входов %6")
                     .arg(n("cycles"), n("collections"), n("chains_sent"), n("keys"),
                          n("failed_loads"), n("relogins"));
    } else {
        lines << QStringLiteral("Сегодня по журналу: журнал не прочитан (%1)")
                     .arg(status.value(QStringLiteral("journal_problem")).toString());
    }
    const QJsonValue notice = status.value(QStringLiteral("last_notice"));
    if (notice.isObject()) {
        const QJsonObject n = notice.toObject();
        // For example, "2024-05-07T14:03:09" is shown as "07.05 14:03".
        const QDateTime at =
            QDateTime::fromString(n.value(QStringLiteral("time")).toString(), Qt::ISODate);
        // Both values go into one arg call, which fills the places in a single pass. With two
        // chained calls, a "%2" inside the first value would be taken for a place to fill.
        lines << QStringLiteral("Последнее сообщение бота (%1): %2")
                     .arg(at.toString(QStringLiteral("dd.MM HH:mm")),
                          n.value(QStringLiteral("text")).toString());
    }
    const QJsonValue error = status.value(QStringLiteral("last_error"));
    if (error.isObject()) {
        const QJsonObject e = error.toObject();
        const QDateTime at =
            QDateTime::fromString(e.value(QStringLiteral("time")).toString(), Qt::ISODate);
        // Filled in one pass for the same reason as the notice, here with the error's text, which
        // can hold percent signs.
        lines << QStringLiteral("Последняя ошибка (%1): %2")
                     .arg(at.toString(QStringLiteral("dd.MM HH:mm")),
                          e.value(QStringLiteral("text")).toString());
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace tarmaq::app
