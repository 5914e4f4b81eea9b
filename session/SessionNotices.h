#pragma once

#include "NetworkHttpClient.h"
#include "Notifier.h"

#include <QObject>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tarmaq::journal {
class JournalRecorder;
}

namespace tarmaq::app {

// The session's notices: the listener of the bot (notify::Notifier), its transport on a
// thread of its own and the look at what is due, four times a minute.
class SessionNotices : public QObject {
public:
    // `say`: a channel that keeps failing, or works again, for the status line and the log.
    // `telegramUrl`: Telegram's Bot API; `journalFile`: where the day's totals are read for
    // the summary; `timeScale`: the bot's waits compressed that much, the notices' too.
    SessionNotices(std::function<void(const std::string&)> say, const std::string& telegramUrl,
                   std::filesystem::path journalFile, int timeScale = 1, QObject* parent = nullptr);
    // The summary's text: today's totals in the journal.
    static std::string SummaryOf(const std::filesystem::path& journalFile);
    ~SessionNotices() override;

    notify::Notifier& Listener() { return *notifier_; }
    void Configure(const notify::NotifySettings& settings, const std::string& account);
    // The notices are kept in the journal from now (until Unkept), and those an earlier run
    // left waiting there are taken back, to be tried again.
    void KeepIn(journal::JournalRecorder& journal) { KeepIn(*notifier_, journal); }
    // The same for any notifier.
    static void KeepIn(notify::Notifier& notifier, journal::JournalRecorder& journal);
    void Unkept();

private:
    // The client goes last: answers still on their way find no notifier.
    std::unique_ptr<NetworkHttpClient> client_;
    std::unique_ptr<notify::Notifier> notifier_;
    QTimer* look_;
};

} // namespace tarmaq::app
