/*
 * Turns a notice into the HTTP request that carries it over one channel, and the answer that comes
 * back into a line for the user. NotifySettings decides which channels are on, and ChannelRequest
 * then builds the URL, headers and body for one of them from the shared NoticeText. The JSON
 * bodies are put together by hand, so the texts in them go through JsonString. ChannelUrlRefused
 * judges an address by its scheme and host alone. Nothing here sends anything or keeps state
 * between calls.
 */
#include "ChannelRequests.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace tarmaq::notify {

const char* ChannelName(Channel channel) {
    switch (channel) {
    case Channel::Telegram:
        return "Telegram";
    case Channel::Ntfy:
        return "ntfy";
    case Channel::Webhook:
        return "вебхук";
    }
    return "";
}

const char* ChannelKey(Channel channel) {
    switch (channel) {
    case Channel::Telegram:
        return "telegram";
    case Channel::Ntfy:
        return "ntfy";
    case Channel::Webhook:
        return "webhook";
    }
    return "";
}

// Compares against ChannelKey itself, so the two directions cannot drift apart. The match is
// exact, case included, and a channel missing from this list is not found by its key.
std::optional<Channel> ChannelOfKey(std::string_view key) {
    for (const Channel channel : {Channel::Telegram, Channel::Ntfy, Channel::Webhook})
        if (key == ChannelKey(channel))
            return channel;
    return std::nullopt;
}

std::string NoticeText(const Notice& notice) {
    std::string text = notice.text;
    text += "\nАккаунт: " + (notice.account.empty() ? std::string("не задан") : notice.account);
    text += ", компьютер: " + notice.host;
    return text;
}

std::vector<Channel> ChannelsOn(const NotifySettings& settings) {
    std::vector<Channel> on;
    if (settings.TelegramOn())
        on.push_back(Channel::Telegram);
    if (settings.NtfyOn())
        on.push_back(Channel::Ntfy);
    if (settings.WebhookOn())
        on.push_back(Channel::Webhook);
    return on;
}

// Returns the literal with its quotes, ready to be joined into a body. Bytes from 0x80 up pass
// unchanged, so UTF-8 text stays UTF-8.
std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            json += "\\\"";
            break;
        case '\\':
            json += "\\\\";
            break;
        case '\n':
            json += "\\n";
            break;
        case '\r':
            json += "\\r";
            break;
        case '\t':
            json += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char code[8];
                std::snprintf(code, sizeof code, "\\u%04x", unsigned(c));
                json += code;
            } else {
                json += c;
            }
        }
    }
    return json + "\"";
}

std::string LocalIsoTime(std::time_t time) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &time);
    // The offset is local time less universal time, the days told apart by their day of the
    // year (a year's end between them is one day).
    std::tm universal{};
    gmtime_s(&universal, &time);
    int days = local.tm_yday - universal.tm_yday;
    // Across a year's end the difference of the days is useless: local 1 January 01:00 against
    // universal 31 December 22:00 gives 0 - 364. Taken as 1 day, the offset is 86400 - 21 * 3600 =
    // 10800, that is +03:00.
    if (local.tm_year != universal.tm_year)
        days = local.tm_year > universal.tm_year ? 1 : -1;
    long offset = days * 86400L + (local.tm_hour - universal.tm_hour) * 3600L +
                  (local.tm_min - universal.tm_min) * 60L;
#else
    localtime_r(&time, &local);
    long offset = local.tm_gmtoff;
#endif
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // The sign is taken off first, so that hours and minutes are both divided from a positive
    // number: -12600 gives '-', 3 and 30, written -03:30.
    const char sign = offset < 0 ? '-' : '+';
    if (offset < 0)
        offset = -offset;
    char zone[32];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", sign, int(offset / 3600 % 100),
                  int(offset / 60 % 60));
    return std::string(text) + zone;
}

HttpRequest ChannelRequest(Channel channel, const Notice& notice, const NotifySettings& settings,
                           const std::string& telegramUrl) {
    HttpRequest request;
    const std::string text = NoticeText(notice);
    switch (channel) {
    case Channel::Telegram:
        // The base is joined as it is, so telegramUrl must come without a slash at its end. The
        // token becomes part of the URL, so a log of this URL would show it.
        request.url = telegramUrl + "/bot" + settings.telegramToken + "/sendMessage";
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = "{\"chat_id\": " + JsonString(settings.telegramChat) +
                       ", \"text\": " + JsonString(text) + "}";
        break;
    case Channel::Ntfy:
        request.url = settings.ntfyUrl;
        request.headers.emplace_back("Title", "Tarmaq Bot");
        request.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        if (!settings.ntfyToken.empty())
            request.headers.emplace_back("Authorization", "Bearer " + settings.ntfyToken);
        request.body = text;
        break;
    case Channel::Webhook:
        request.url = settings.webhookUrl;
        request.headers.emplace_back("Content-Type", "application/json");
        // An empty account goes out as an empty string here, while the text beside it says "не
        // задан".
        request.body = "{\"event\": " + JsonString(EventName(notice.event)) +
                       ", \"text\": " + JsonString(text) +
                       ", \"account\": " + JsonString(notice.account) +
                       ", \"host\": " + JsonString(notice.host) +
                       ", \"time\": " + JsonString(LocalIsoTime(notice.time)) + "}";
        break;
    }
    return request;
}

namespace {

// Only `text` is lowered, so `head` must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view head) {
    if (text.size() < head.size())
        return false;
    for (std::size_t i = 0; i < head.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != head[i])
            return false;
    return true;
}

// The host of "scheme://host[:port]/..." as written (an IPv6 address with its brackets).
std::string_view HostOf(std::string_view rest) {
    const auto end = rest.find_first_of("/?#");
    auto authority = rest.substr(0, end);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    // An IPv6 address has colons of its own, so it is cut at its bracket: "[::1]:8080" gives
    // "[::1]".
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        return close == std::string_view::npos ? authority : authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

bool LoopbackHost(std::string_view host) {
    if (host == "localhost" || host == "[::1]")
        return true;
    if (!host.starts_with("127."))
        return false;
    // A name may begin with "127." too: "127.example.com" is turned down by its letters.
    for (const char c : host)
        if (c != '.' && (c < '0' || c > '9'))
            return false;
    return true;
}

} // namespace

// Returns nothing when the address may be used, otherwise the whole sentence to show the user. An
// empty address reaches the last return.
std::optional<std::string> ChannelUrlRefused(std::string_view url) {
    const std::string quoted = "\"" + std::string(url) + "\"";
    for (const char c : url)
        if (static_cast<unsigned char>(c) <= 0x20)
            return "Адрес " + quoted + " не подходит: в нем пробел или управляющий символ.";
    if (StartsWithNoCase(url, "https://")) {
        if (HostOf(url.substr(8)).empty())
            return "Адрес " + quoted + " не подходит: в нем нет имени сервера.";
        return std::nullopt;
    }
    if (StartsWithNoCase(url, "http://")) {
        if (LoopbackHost(HostOf(url.substr(7))))
            return std::nullopt;
        return "Адрес " + quoted +
               " не подходит: без шифрования (http://) уведомления отправляются только на этот "
               "компьютер (127.0.0.1, localhost). Укажите адрес https://.";
    }
    return "Адрес " + quoted + " не подходит: он должен начинаться с https://.";
}

std::string DeliveryText(const HttpAnswer& answer) {
    if (answer.Delivered())
        return "доставлено";
    if (!answer.error.empty())
        return answer.error;
    std::string said = "сервер ответил " + std::to_string(answer.status);
    // The server's own words, on one line and not too long.
    std::size_t cut = std::min<std::size_t>(answer.body.size(), 200);
    while (cut < answer.body.size() && cut > 0 &&
           (static_cast<unsigned char>(answer.body[cut]) & 0xC0) == 0x80)
        --cut; // not inside a letter
    std::string body;
    for (const char c : answer.body.substr(0, cut))
        body += (c == '\n' || c == '\r') ? ' ' : c;
    if (!body.empty())
        said += ": " + body;
    return said;
}

} // namespace tarmaq::notify
