/*
 * Checks how a notice becomes the text, the HTTP requests and the delivery message of three
 * channels: Telegram, ntfy and a webhook. Two builders supply fully filled settings and one fixed
 * notice; a test alters its own copy and compares what the functions return. NoticeText is the
 * common part: ntfy sends it as it stands, while the other two carry it as a JSON string. The
 * remaining tests cover which channels count as on, which addresses are refused, and how a
 * server's answer is put into words.
 */
#include "ChannelRequests.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace tarmaq::notify;

namespace {

// Every channel is complete here, so a case that clears one field shows the effect of that field
// alone. Returned by value: no case sees another's change.
NotifySettings AllOn() {
    NotifySettings settings;
    settings.telegram = true;
    settings.telegramChat = "-100777";
    settings.telegramToken = "123456:AA-token";
    settings.ntfyUrl = "https://ntfy.example/tarmaq-topic";
    settings.ntfyToken = "tk_secret";
    settings.webhookUrl = "https://hooks.example/in";
    return settings;
}

// The values go in as event, text, account, machine and Unix time in seconds; the webhook's
// expected body shows each of them again.
Notice ARefusedLogin() {
    return {NoticeEvent::LoginRefused, "Неверный логин или пароль. Бот остановлен.", "пилот",
            "desk-1", 1797577200}; // 2026-12-18 07:00:00 UTC
}

// Names must match exactly, case included, and the first match wins. A header that is absent and
// one that is empty both give "".
std::string Header(const HttpRequest& request, const std::string& name) {
    for (const auto& [key, value] : request.headers)
        if (key == name)
            return value;
    return {};
}

} // namespace

TEST(ChannelRequests, EachNoticeNamesTheAccountAndTheMachine) {
    EXPECT_EQ(NoticeText(ARefusedLogin()), "Неверный логин или пароль. Бот остановлен.\n"
                                           "Аккаунт: пилот, компьютер: desk-1");
    auto noLogin = ARefusedLogin();
    // With no account the line stays and says "не задан", rather than leaving a gap after
    // "Аккаунт: ".
    noLogin.account.clear();
    EXPECT_EQ(NoticeText(noLogin), "Неверный логин или пароль. Бот остановлен.\n"
                                   "Аккаунт: не задан, компьютер: desk-1");
}

TEST(ChannelRequests, OnlyTheChannelsThatAreOn) {
    struct Case {
        const char* name;
        void (*change)(NotifySettings&);
        // Compared as a vector, so the order counts as well: Telegram, ntfy, webhook.
        std::vector<Channel> on;
    } cases[] = {
        {"all", [](NotifySettings&) {}, {Channel::Telegram, Channel::Ntfy, Channel::Webhook}},
        {"Telegram ticked off",
         [](NotifySettings& s) { s.telegram = false; },
         {Channel::Ntfy, Channel::Webhook}},
        {"Telegram without a token",
         [](NotifySettings& s) { s.telegramToken.clear(); },
         {Channel::Ntfy, Channel::Webhook}},
        {"Telegram without a chat",
         [](NotifySettings& s) { s.telegramChat.clear(); },
         {Channel::Ntfy, Channel::Webhook}},
        {"no ntfy topic",
         [](NotifySettings& s) { s.ntfyUrl.clear(); },
         {Channel::Telegram, Channel::Webhook}},
        {"no webhook",
         [](NotifySettings& s) { s.webhookUrl.clear(); },
         {Channel::Telegram, Channel::Ntfy}},
        {"none", [](NotifySettings& s) { s = NotifySettings{}; }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = AllOn();
        c.change(settings);
        EXPECT_EQ(ChannelsOn(settings), c.on);
    }
}

TEST(ChannelRequests, EachChannelGetsItsOwnRequest) {
    // +03:00, no summer time.
#ifdef _WIN32
    _putenv_s("TZ", "UTC-3");
    // Changing TZ does not by itself move the runtime's zone; this call makes it read the variable
    // again. The sign in TZ counts westward, so UTC-3 is three hours ahead of UTC, and the
    // notice's 07:00 UTC must come out as 10:00+03:00.
    _tzset();
#else
    ::setenv("TZ", "UTC-3", 1);
    ::tzset();
#endif
    const auto settings = AllOn();
    const auto notice = ARefusedLogin();
    // The doubled backslash leaves a backslash and an n in the string, the JSON form of the line
    // break that NoticeText puts there.
    const std::string text = "Неверный логин или пароль. Бот остановлен.\\nАккаунт: пилот, "
                             "компьютер: desk-1";

    const auto telegram =
        ChannelRequest(Channel::Telegram, notice, settings, "https://127.0.0.1:9443");
    EXPECT_EQ(telegram.method, "POST");
    EXPECT_EQ(telegram.url, "https://127.0.0.1:9443/bot123456:AA-token/sendMessage");
    EXPECT_EQ(Header(telegram, "Content-Type"), "application/json");
    EXPECT_EQ(telegram.body, "{\"chat_id\": \"-100777\", \"text\": \"" + text + "\"}");

    // The last argument is the base address for Telegram alone; ntfy and the webhook take their
    // address from the settings, so "unused" must not show up in their URLs.
    const auto ntfy = ChannelRequest(Channel::Ntfy, notice, settings, "unused");
    EXPECT_EQ(ntfy.url, "https://ntfy.example/tarmaq-topic");
    EXPECT_EQ(Header(ntfy, "Authorization"), "Bearer tk_secret");
    EXPECT_EQ(ntfy.body, NoticeText(notice));
    auto openTopic = settings;
    openTopic.ntfyToken.clear();
    EXPECT_EQ(Header(ChannelRequest(Channel::Ntfy, notice, openTopic, ""), "Authorization"), "");

    const auto webhook = ChannelRequest(Channel::Webhook, notice, settings, "unused");
    EXPECT_EQ(webhook.url, "https://hooks.example/in");
    EXPECT_EQ(Header(webhook, "Content-Type"), "application/json");
    EXPECT_EQ(webhook.body, "{\"event\": \"login_refused\", \"text\": \"" + text +
                                "\", \"account\": \"пилот\", \"host\": \"desk-1\", \"time\": "
                                "\"2026-12-18T10:00:00+03:00\"}");
    // The tokens go only where they belong.
    EXPECT_EQ(webhook.body.find("AA-token"), std::string::npos);
    EXPECT_EQ(ntfy.body.find("tk_secret"), std::string::npos);
}

TEST(ChannelRequests, TextsAreJsonStrings) {
    struct Case {
        const char* text;
        const char* json;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a \"quote\" and \\ back", "\"a \\\"quote\\\" and \\\\ back\""},
        {"lines\r\n\tand", "\"lines\\r\\n\\tand\""},
        {"\x01\x1f", "\"\\u0001\\u001f\""},
        {"Ёж", "\"Ёж\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(JsonString(c.text), c.json);
    }
}

// https:// anywhere; http:// only to this machine; anything else refused in Russian.
TEST(ChannelRequests, AChannelsAddressIsHttpsOrLoopback) {
    // The scheme is matched in either case, and the whole of 127.x.x.x counts as this machine. The
    // host is judged entire: 127.0.0.1.evil.example begins like a loopback address but is refused.
    struct Case {
        const char* url;
        const char* said; // a part of the refusal; nullptr: taken
    } cases[] = {
        {"https://ntfy.sh/my-topic", nullptr},
        {"HTTPS://ntfy.sh/t", nullptr},
        {"https://user@hooks.example:8443/x?y=1", nullptr},
        {"http://127.0.0.1:8080/hook", nullptr},
        {"http://127.9.9.9/hook", nullptr},
        {"http://localhost:8080", nullptr},
        {"http://[::1]:8080/h", nullptr},
        {"http://ntfy.sh/t", "без шифрования (http://)"},
        {"http://127.0.0.1.evil.example/t", "без шифрования (http://)"},
        {"http://localhost.example/t", "без шифрования (http://)"},
        {"ftp://host/x", "должен начинаться с https://"},
        {"ntfy.sh/t", "должен начинаться с https://"},
        {"https:///path", "нет имени сервера"},
        {"https://ntfy.sh/a b", "пробел"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto refused = ChannelUrlRefused(c.url);
        if (!c.said) {
            // The text after << is evaluated only when the check fails, so an empty optional is
            // not dereferenced here.
            EXPECT_FALSE(refused.has_value()) << *refused;
            continue;
        }
        ASSERT_TRUE(refused.has_value());
        EXPECT_NE(refused->find(c.said), std::string::npos) << *refused;
        EXPECT_NE(refused->find(c.url), std::string::npos) << *refused;
    }
}

TEST(ChannelRequests, WhatATryIsSaidAs) {
    // An error text wins over the status, even over 200. Otherwise 200 and 204 are delivered, and
    // other codes are quoted with the body, its line breaks turned into spaces; an empty body
    // drops the colon too.
    struct Case {
        HttpAnswer answer;
        std::string said;
    } cases[] = {
        {{200, "{\"ok\":true}", ""}, "доставлено"},
        {{204, "", ""}, "доставлено"},
        {{401, "{\"ok\":false,\"description\":\"Unauthorized\"}", ""},
         "сервер ответил 401: {\"ok\":false,\"description\":\"Unauthorized\"}"},
        {{500, "line one\nline two", ""}, "сервер ответил 500: line one line two"},
        {{403, "", ""}, "сервер ответил 403"},
        {{0, "", "нет соединения с сервером"}, "нет соединения с сервером"},
        {{200, "", "ошибка TLS"}, "ошибка TLS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        EXPECT_EQ(DeliveryText(c.answer), c.said);
    }
    // A long answer is cut, never inside a letter.
    HttpAnswer longOne;
    longOne.status = 502;
    // 199 one-byte letters and a two-byte "ж" make 201 bytes. A cut at 200 would keep half of the
    // "ж", so the whole letter goes and 199 remain.
    longOne.body.assign(199, 'x');
    longOne.body += "ж";
    std::string said = "сервер ответил 502: ";
    said.append(199, 'x');
    EXPECT_EQ(DeliveryText(longOne), said);
}
