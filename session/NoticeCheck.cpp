/*
 * Tries each channel that is switched on with a test notice and gathers how it went, so that done
 * gets the whole list at once. A shared Waiting record outlives Run and counts the channels still
 * open; refused addresses and the client's answers both lower it. The count has no lock, so the
 * client must answer on the thread that called Run.
 */
#include "NoticeCheck.h"

#include "TarmaqConfig.h"

#include <QSysInfo>
#include <QTimer>

#include <ctime>
#include <memory>

namespace tarmaq::app {

notify::Notice NoticeCheck::TestNotice(const std::string& account) {
    return {notify::NoticeEvent::Test,
            "Проверка уведомлений Tarmaq Bot: если вы читаете это, уведомления сюда доходят.",
            account, QSysInfo::machineHostName().toStdString(), std::time(nullptr)};
}

std::string NoticeCheck::TelegramUrl() {
    return config::TelegramUrl;
}

void NoticeCheck::Run(notify::HttpClient& client, const notify::NotifySettings& settings,
                      const std::string& account, std::function<void(std::vector<Result>)> done) {
    const auto channels = notify::ChannelsOn(settings);
    struct Waiting {
        std::vector<Result> results;
        std::size_t left = 0;
        std::function<void(std::vector<Result>)> done;
    };
    auto waiting = std::make_shared<Waiting>();
    waiting->done = std::move(done);
    waiting->left = channels.size();
    if (channels.empty()) {
        QTimer::singleShot(0, [waiting] { waiting->done({}); });
        return;
    }
    const auto notice = TestNotice(account);
    // The places are filled before sending, so answer i finds its own and the list keeps the
    // channels' order whichever server answers first.
    for (std::size_t i = 0; i < channels.size(); ++i)
        waiting->results.push_back({channels[i], false, {}});
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const auto channel = channels[i];
        // A channel's own address that cannot be used is said as it is (the player typed it);
        // Telegram's is the build's.
        const std::string url = channel == notify::Channel::Ntfy      ? settings.ntfyUrl
                                : channel == notify::Channel::Webhook ? settings.webhookUrl
                                                                      : std::string();
        // Telegram leaves url empty and skips this check. A refusal found here keeps
        // ChannelUrlRefused's own words, where NetworkHttpClient would give its fixed text.
        if (!url.empty())
            if (const auto refused = notify::ChannelUrlRefused(url)) {
                waiting->results[i].said = *refused;
                if (--waiting->left == 0)
                    QTimer::singleShot(0, [waiting] { waiting->done(waiting->results); });
                continue;
            }
        client.Send(notify::ChannelRequest(channel, notice, settings, TelegramUrl()),
                    [waiting, i](notify::HttpAnswer answer) {
                        waiting->results[i].delivered = answer.Delivered();
                        waiting->results[i].said = notify::DeliveryText(answer);
                        // The last answer calls done: with three channels and one refused above,
                        // left goes from 3 to 2 there, then to 1 and 0 here.
                        if (--waiting->left == 0)
                            waiting->done(waiting->results);
                    });
    }
}

std::string NoticeCheck::Line(const Result& result) {
    return std::string(notify::ChannelName(result.channel)) + ": " + result.said;
}

} // namespace tarmaq::app
