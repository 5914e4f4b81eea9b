#pragma once

#include "BotListener.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <filesystem>

namespace tarmaq::app {

class BotSession;

// How the bot stands, for a later start's --status: whether it runs and by which way in,
// the status line, the keys found, when the next cycle comes (or why none comes), today's
// totals from the journal and the bot's last notice and
// its last error. It listens to the session for what
// only the bot tells.
class StatusReport : public bot::BotListener {
public:
    explicit StatusReport(BotSession& session);

    // As one JSON object with stable English keys; window: whether the copy has one.
    QJsonObject Json(bool window);
    // The same object in the words of the command line, one item a line.
    static QString PlainText(const QJsonObject& status);
    // The object where no program runs on the settings file: `running` and
    // `program_running` false, today's totals from its journal.
    static QJsonObject NothingRuns(const std::filesystem::path& journalFile);

    // An error the bot said, in a box or a line: the last one is told with its time.
    void ErrorSaid(const QString& text);

    // bot::BotListener
    // As bot.log has it: secrets masked.
    void StatusSaid(const bot::Status& status) override;
    void ErrorReported(const std::string& utf8Message) override;
    void CycleBegun(bot::CycleStart how, bot::WayIn way) override;
    void LoginRefused() override;
    void PageChanged(const std::u16string& path, const std::u16string& marker,
                     const std::u16string& copy) override;
    void PagesAsExpected() override;
    void CountRead(bot::Section section, int count, bool enough) override;

private:
    static void PutToday(QJsonObject& status, const std::filesystem::path& journalFile);
    // The notices the bot gives once; a page change stays told while the pages stay so,
    // the others only until the bot works in the game again.
    enum class NoticeKind { LoginRefused, PageChanged, PagesBack };
    void Notice(NoticeKind kind, const QString& text);

    BotSession& session_;
    QString status_;
    QString notice_;
    NoticeKind noticeKind_ = NoticeKind::PagesBack;
    std::int64_t noticeAt_ = 0;
    QString error_;
    std::int64_t errorAt_ = 0;
    bool loginRefused_ = false; // since the last start
};

} // namespace tarmaq::app
