#pragma once

#include "BotListener.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>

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

    // An error the bot said, in a box or a line: the last one is told with its time.
    void ErrorSaid(const QString& text);

    // bot::BotListener
    // As bot.log has it: secrets masked.
    void StatusSaid(const std::u16string& text) override;
    void ErrorReported(const std::string& utf8Message) override;
    void CycleBegun(bot::CycleStart how, bot::WayIn way) override;
    void LoginRefused() override;
    void PageChanged(const std::u16string& path, const std::u16string& marker,
                     const std::u16string& copy) override;
    void PagesAsExpected() override;

private:
    void Notice(const QString& text);

    BotSession& session_;
    QString status_;
    QString notice_;
    std::int64_t noticeAt_ = 0;
    QString error_;
    std::int64_t errorAt_ = 0;
    bool loginRefused_ = false; // since the last start
};

} // namespace tarmaq::app
