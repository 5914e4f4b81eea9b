#pragma once

#include <string>

namespace tarmaq::notify {

// Where the bot's notices go, as the [Notify] section of the settings file holds it. The
// two tokens are secrets, kept protected in the file as the password is; here they are
// in the clear and never leave memory so.
struct NotifySettings {
    bool telegram = false;     // Telegram=1
    std::string telegramChat;  // TelegramChat: the chat id the bot writes to and obeys
    std::string telegramToken; // TelegramToken (secret)
    std::string ntfyUrl;       // NtfyUrl: the topic's full URL; empty: off
    std::string ntfyToken;     // NtfyToken (secret): for a server that wants one
    std::string webhookUrl;    // WebhookUrl: empty: off
    bool stopped = false;      // Stopped=1: a stop is said
    std::string summary;       // Summary: "HH:MM" of the day's summary; empty: none

    bool operator==(const NotifySettings&) const = default;

    bool TelegramOn() const { return telegram && !telegramToken.empty() && !telegramChat.empty(); }
    bool NtfyOn() const { return !ntfyUrl.empty(); }
    bool WebhookOn() const { return !webhookUrl.empty(); }
};

} // namespace tarmaq::notify
