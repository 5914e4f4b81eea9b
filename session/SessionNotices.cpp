#include "SessionNotices.h"

#include "Journal.h"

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
    notifier_->SummaryText = [journalFile = std::move(journalFile)] {
        return SummaryOf(journalFile);
    };
    look_ = new QTimer(this);
    connect(look_, &QTimer::timeout, this, [this] { notifier_->Tick(); });
    // A retry goes within a quarter of a minute of its time on the ladder.
    look_->start(15000 / std::max(timeScale, 1));
}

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
            totals = journal.TotalsBetween(today.startOfDay().toSecsSinceEpoch(),
                                           QDateTime::currentSecsSinceEpoch() + 1);
        }
    } catch (const std::exception& e) {
        return head + "журнал не прочитан (" + e.what() + ").";
    }
    const auto n = [](std::int64_t value) { return std::to_string(value); };
    return head + "циклов " + n(totals.cycles) + ", сборов прибыли " + n(totals.profitCollections) +
           ", принято самолетов " + n(totals.aircraftAccepted) + ", отправлено цепочек " +
           n(totals.chainsSent) + ", ключей " + n(totals.keys) + ", сбоев загрузки " +
           n(totals.failedLoads) + ", перезаходов " + n(totals.relogins) + ".";
}

void SessionNotices::Configure(const notify::NotifySettings& settings, const std::string& account) {
    notifier_->Configure(settings, account);
}

} // namespace tarmaq::app
