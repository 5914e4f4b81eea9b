#pragma once

#include "ChannelRequests.h"
#include "HttpClient.h"
#include "NotifySettings.h"

#include <functional>
#include <string>
#include <vector>

namespace tarmaq::app {

// "Проверить" and --notify-test: a test notice to each channel that is on, and what became
// of each, in the order of the channels.
class NoticeCheck {
public:
    struct Result {
        notify::Channel channel;
        bool delivered = false;
        std::string said; // "доставлено", or why not
    };

    // The check's notice, naming the account and this machine.
    static notify::Notice TestNotice(const std::string& account);
    // Where Telegram's API is: the build's.
    static std::string TelegramUrl();

    // Sends at once; `done` gets every channel's result when the last has answered, on the
    // thread that called it. No channel on: `done` with none.
    static void Run(notify::HttpClient& client, const notify::NotifySettings& settings,
                    const std::string& account, std::function<void(std::vector<Result>)> done);

    // A result as a line: "ntfy: доставлено".
    static std::string Line(const Result& result);
};

} // namespace tarmaq::app
