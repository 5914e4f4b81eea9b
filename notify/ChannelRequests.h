#pragma once

#include "HttpClient.h"
#include "NoticeRules.h"
#include "NotifySettings.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarmaq::notify {

// The channels a notice goes to.
enum class Channel { Telegram, Ntfy, Webhook };
const char* ChannelName(Channel channel); // "Telegram", "ntfy", "вебхук"
// The channel's name where notices are kept: "telegram", "ntfy", "webhook".
const char* ChannelKey(Channel channel);
std::optional<Channel> ChannelOfKey(std::string_view key);

// One notice as it goes out: what it tells of, its text, and who and where speaks.
struct Notice {
    NoticeEvent event = NoticeEvent::Test;
    std::string text;
    std::string account; // the login
    std::string host;    // the machine's name
    std::time_t time = 0;
};

// The notice's text as a player reads it: the bot's words, then the account and the machine,
// so that a player with two bots knows which one speaks.
std::string NoticeText(const Notice& notice);

// The channels that are on, in their order.
std::vector<Channel> ChannelsOn(const NotifySettings& settings);

// The request that gives the notice to the channel: Telegram's sendMessage under
// `telegramUrl` (the build's TARMAQ_TELEGRAM_URL), a POST of the text to the ntfy topic (with
// the access token as a Bearer where there is one), a JSON POST to the webhook.
HttpRequest ChannelRequest(Channel channel, const Notice& notice, const NotifySettings& settings,
                           const std::string& telegramUrl);

// Why a channel's address cannot be used, in Russian: it must be https://, or http:// to
// this machine (a loopback address) only. None when it can.
std::optional<std::string> ChannelUrlRefused(std::string_view url);

// What the player is told of a try: "доставлено", or why not, from the server's answer.
std::string DeliveryText(const HttpAnswer& answer);

// The local time with its offset, "2026-12-18T10:00:00+03:00".
std::string LocalIsoTime(std::time_t time);
// A text as a JSON string, quotes included.
std::string JsonString(std::string_view text);

} // namespace tarmaq::notify
