/*
 * Joins the notifier to its HTTP client, its clock, a periodic look at what is due, and the
 * journal. The timer drives the notifier's Tick, and the notifier asks back for the day's summary
 * when it needs one. Once the journal is attached, new notices and the state of their deliveries
 * are written to it, and deliveries still waiting there are handed back to the notifier. The
 * journal is held by reference, so it has to be detached before it goes away.
 */
#include "SessionNotices.h"

#include "Journal.h"
#include "JournalRecorder.h"

#include <QDate>
#include <QDateTime>
#include <QSysInfo>

#include <algorithm>
#include <chrono>

namespace tarmaq::app {

SessionNotices::SessionNotices(std::function<void(const std::string&)> say,
                               const std::string& telegramUrl, std::filesystem::path journalFile,
                               int timeScale, QObject* parent)
    : QObject(parent), client_(std::make_unique<NetworkHttpClient>()) {
    notifier_ = std::make_unique<notify::Notifier>(
        *client_, QSysInfo::machineHostName().toStdString(), telegramUrl,
        [] { return std::chrono::system_clock::now(); });
    notifier_->OnChannelSaid = std::move(say);
    notifier_->SetTimeScale(timeScale);
    // The path is moved into the function, which keeps its own copy; the totals are read when the
    // summary is asked for, not now.
    notifier_->SummaryText = [journalFile = std::move(journalFile)] {
        return SummaryOf(journalFile);
    };
    // The period is 15000 ms divided by the scale: 15 seconds at 1, 1500 ms at 10. A scale below 1
    // counts as 1, which also avoids a division by zero.
    look_ = new QTimer(this);
    connect(look_, &QTimer::timeout, this, [this] { notifier_->Tick(); });
    // A retry goes within a quarter of a minute of its time on the ladder.
    look_->start(15000 / std::max(timeScale, 1));
}

// The notifier was given a reference to the client, so it is destroyed first.
SessionNotices::~SessionNotices() {
    notifier_.reset();
    client_.reset();
}

std::string SessionNotices::SummaryOf(const std::filesystem::path& journalFile) {
    const QDate today = QDate::currentDate();
    const std::string head =
        "Итоги дня " + today.toString(QStringLiteral("dd.MM.yyyy")).toStdString() + ": ";
    journal::Totals totals;
    try {
        std::error_code ec;
        if (std::filesystem::exists(journalFile, ec)) {
            const journal::Journal journal(journalFile, journal::Journal::Mode::Read);
            // The upper bound is one second past now, so a row stamped with the current second
            // lies below it.
            totals = journal.TotalsBetween(today.startOfDay().toSecsSinceEpoch(),
                                           QDateTime::currentSecsSinceEpoch() + 1);
        }
    } catch (const std::exception& e) {
        // An unreadable journal still gives a summary, with the reason in place of the totals.
        return head + "журнал не прочитан (" + e.what() + ").";
    }
    const auto n = [](std::int64_t value) { return std::to_string(value); };
    return head + "циклов " + n(totals.cycles) + ", сборов прибыли " + n(totals.profitCollections) +
           ", принято самолетов " + n(totals.aircraftAccepted) + ", отправлено цепочек " +
           n(totals.chainsSent) + ", ключей " + n(totals.keys) + ", сбоев загрузки " +
           n(totals.failedLoads) + ", перезаходов " + n(totals.relogins) + ".";
}

// Both callbacks capture the journal by reference: call Unkept, or end the notifier, before the
// journal is destroyed.
void SessionNotices::KeepIn(notify::Notifier& notifier, journal::JournalRecorder& journal) {
    using Clock = notify::Notifier::Clock;
    const auto seconds = [](Clock::time_point at) { return std::int64_t(Clock::to_time_t(at)); };
    notifier.OnNoticeMade = [&journal](const notify::Notice& notice,
                                       const std::vector<notify::Channel>& channels) {
        journal::NoticeRow row;
        row.at = std::int64_t(notice.time);
        row.kind = notify::EventName(notice.event);
        row.text = notice.text;
        row.account = notice.account;
        row.host = notice.host;
        // Deliveries begin as Waiting with no failures, timed at the notice itself. If the program
        // ends before an answer comes, the row is already there for the next run to take up.
        for (const auto channel : channels)
            row.deliveries.push_back(
                {notify::ChannelKey(channel), journal::DeliveryState::Waiting, row.at, 0, {}});
        return journal.KeepNotice(std::move(row));
    };
    notifier.OnDelivery = [&journal, seconds](std::int64_t kept, notify::Channel channel,
                                              const notify::Notifier::Delivery& delivery) {
        using State = notify::Notifier::Delivery::State;
        // Whatever is neither delivered nor given up is kept as Waiting, and so is found again by
        // the loop below in a later run.
        const auto state = delivery.state == State::Delivered ? journal::DeliveryState::Delivered
                           : delivery.state == State::GivenUp ? journal::DeliveryState::GivenUp
                                                              : journal::DeliveryState::Waiting;
        journal.KeepDelivery(kept, {notify::ChannelKey(channel), state, seconds(delivery.at),
                                    delivery.failures, delivery.failure});
    };
    std::vector<notify::Notifier::Resumed> waiting;
    for (const journal::NoticeRow& row : journal.WaitingNotices()) {
        // A kind that no longer names an event can't be made into a notice; its row is passed over
        // and left as it is.
        const auto event = notify::EventOfName(row.kind);
        if (!event)
            continue;
        const notify::Notice notice{*event, row.text, row.account, row.host, std::time_t(row.at)};
        for (const journal::DeliveryRow& delivery : row.deliveries) {
            const auto channel = notify::ChannelOfKey(delivery.channel);
            // One notice may have channels in different states: with one delivered and one
            // waiting, just the waiting one is resumed. Its failure count and time go along, so
            // the retries go on from where they were.
            if (channel && delivery.state == journal::DeliveryState::Waiting)
                waiting.push_back({row.id, notice, *channel, delivery.failures,
                                   Clock::from_time_t(std::time_t(delivery.at))});
        }
    }
    // Resumed last, when the callbacks are in place, so what becomes of these deliveries is
    // recorded too.
    notifier.Resume(std::move(waiting));
}

void SessionNotices::Unkept() {
    // Drops the functions that hold the journal's reference; later notices are no longer written
    // to it.
    notifier_->OnNoticeMade = nullptr;
    notifier_->OnDelivery = nullptr;
}

void SessionNotices::Configure(const notify::NotifySettings& settings, const std::string& account) {
    notifier_->Configure(settings, account);
}

} // namespace tarmaq::app
