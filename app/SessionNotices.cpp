/*
 * Drives a notifier from the Qt event loop: a timer ticks it once a minute, and the HTTP client it
 * uses is owned here.
 */
#include "SessionNotices.h"

#include <QSysInfo>

#include <chrono>

namespace tarmaq::app {

SessionNotices::SessionNotices(std::function<void(const std::string&)> say,
                               const std::string& telegramUrl, QObject* parent)
    : QObject(parent), client_(std::make_unique<NetworkHttpClient>()) {
    notifier_ = std::make_unique<notify::Notifier>(
        *client_, QSysInfo::machineHostName().toStdString(), telegramUrl,
        [] { return std::chrono::system_clock::now(); });
    notifier_->OnChannelSaid = std::move(say);
    minute_ = new QTimer(this);
    connect(minute_, &QTimer::timeout, this, [this] { notifier_->Tick(); });
    // In milliseconds; the first tick comes a minute after construction.
    minute_->start(60000);
}

SessionNotices::~SessionNotices() {
    // Built on *client_, the notifier goes first, while the client still exists.
    notifier_.reset();
    client_.reset();
}

void SessionNotices::Configure(const notify::NotifySettings& settings, const std::string& account) {
    notifier_->Configure(settings, account);
}

} // namespace tarmaq::app
