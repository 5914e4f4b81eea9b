#include "NetworkHttpClient.h"
#include "ChannelRequests.h"
#include "NoticeSimProcess.h"
#include "Ports.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace tarmaq;
using tarmaq::notify::HttpAnswer;
using tarmaq::notify::HttpRequest;

namespace {

// SSL_CERT_FILE for the time of a test, as a player's curl would take it.
class CertFile {
public:
    explicit CertFile(const std::string& file) { qputenv("SSL_CERT_FILE", file.c_str()); }
    ~CertFile() { qunsetenv("SSL_CERT_FILE"); }
};

class NetworkHttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.MakeCertificates()) << "openssl could not make the test's certificates";
        ASSERT_TRUE(sim.Start({"--ntfy-token", "tk_ntfy_secret"}));
    }

    // Sends and waits for the answer, on this thread's event loop.
    HttpAnswer Send(notify::HttpClient& client, HttpRequest request, int waitMs = 20000) {
        std::optional<HttpAnswer> answer;
        client.Send(std::move(request), [&](HttpAnswer a) { answer = std::move(a); });
        EXPECT_FALSE(answer.has_value()) << "answered from inside Send";
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, waitMs));
        return answer.value_or(HttpAnswer{});
    }

    notify::NotifySettings Channels() const {
        notify::NotifySettings settings;
        settings.telegram = true;
        settings.telegramChat = "4711";
        settings.telegramToken = "123456:AAtelegram-token";
        settings.ntfyUrl = sim.BaseUrl() + "/ntfy/tarmaq";
        settings.ntfyToken = "tk_ntfy_secret";
        settings.webhookUrl = sim.BaseUrl() + "/hook/in";
        return settings;
    }

    test::NoticeSimProcess sim;
};

const notify::Notice TestNotice{notify::NoticeEvent::Test, "Проверка уведомлений.", "пилот",
                                "desk-1", 1797577200};

} // namespace

// Each channel's request reaches its server over HTTPS verified against the store that
// SSL_CERT_FILE names, the answer on the thread that sent it.
TEST_F(NetworkHttpClientTest, EachChannelIsDeliveredOverVerifiedHttps) {
    const CertFile store(sim.CaFile());
    app::NetworkHttpClient client;
    const auto settings = Channels();
    for (const auto channel : notify::ChannelsOn(settings)) {
        SCOPED_TRACE(notify::ChannelName(channel));
        const auto answer =
            Send(client, notify::ChannelRequest(channel, TestNotice, settings, sim.BaseUrl()));
        EXPECT_TRUE(answer.Delivered()) << answer.status << " " << answer.error;
        EXPECT_EQ(notify::DeliveryText(answer), "доставлено");
    }
    const std::string state = sim.State();
    EXPECT_NE(state.find("\"path\": \"/bot123456:AAtelegram-token/sendMessage\""),
              std::string::npos)
        << state;
    EXPECT_NE(state.find("\"channel\": \"ntfy\", \"path\": \"/ntfy/tarmaq\", \"authorization\": "
                         "\"Bearer tk_ntfy_secret\""),
              std::string::npos)
        << state;
    EXPECT_NE(state.find("\"channel\": \"webhook\""), std::string::npos) << state;
    EXPECT_NE(state.find("Проверка уведомлений.\\nАккаунт: пилот, компьютер: desk-1"),
              std::string::npos)
        << state;
}

// What cannot be delivered is said in Russian, never naming the address (Telegram's holds
// the token), and nothing reaches a server that should not get it.
TEST_F(NetworkHttpClientTest, WhatWentWrongIsSaidWithoutTheAddress) {
    const auto settings = Channels();
    const std::string refusedPort = std::to_string(test::FreeLoopbackPort());
    struct Case {
        const char* name;
        std::string caFile;
        std::string url;
        const char* said; // the start of the error; nullptr: the server's answer
        int status = 0;
    } cases[] = {
        {"a certificate of another authority", sim.OtherCaFile(),
         sim.BaseUrl() + "/bot123456:AAtelegram-token/sendMessage",
         "ошибка TLS: сертификат сервера не прошел проверку"},
        {"no server on the port", sim.CaFile(),
         "https://127.0.0.1:" + refusedPort + "/bot123456:AAtelegram-token/sendMessage",
         "нет соединения с сервером: он отказал в подключении"},
        {"plain http beyond this machine", sim.CaFile(),
         "http://api.example/bot123456:AAtelegram-token/sendMessage",
         "адрес не подходит: нужен https://"},
        {"an ntfy server that wants another token", sim.CaFile(), sim.BaseUrl() + "/ntfy/tarmaq",
         nullptr, 401},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CertFile store(c.caFile);
        app::NetworkHttpClient client;
        auto request =
            notify::ChannelRequest(notify::Channel::Telegram, TestNotice, settings, sim.BaseUrl());
        request.url = c.url;
        const auto answer = Send(client, request);
        EXPECT_FALSE(answer.Delivered());
        EXPECT_EQ(answer.status, c.status);
        if (c.said) {
            EXPECT_EQ(answer.error.rfind(c.said, 0), 0u) << answer.error;
        } else {
            EXPECT_EQ(notify::DeliveryText(answer).rfind("сервер ответил 401: ", 0), 0u)
                << notify::DeliveryText(answer);
        }
        EXPECT_EQ(answer.error.find("AAtelegram-token"), std::string::npos) << answer.error;
        EXPECT_EQ(answer.error.find("127.0.0.1"), std::string::npos) << answer.error;
    }
    EXPECT_EQ(sim.State().find("\"channel\": \"telegram\""), std::string::npos) << sim.State();
}

// A server that accepts and never answers holds up nothing of the caller's: Send returns at
// once, the caller's own timers go on, and the try is given up after its time.
TEST_F(NetworkHttpClientTest, AServerThatNeverAnswersHoldsUpNothing) {
    const CertFile store(sim.CaFile());
    sim.Control("hang=1");
    app::NetworkHttpClient client;
    auto request = notify::ChannelRequest(notify::Channel::Webhook, TestNotice, Channels(), "");
    request.timeoutMs = 2000;
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(50);
    std::optional<HttpAnswer> answer;
    QElapsedTimer sent;
    sent.start();
    client.Send(request, [&](HttpAnswer a) { answer = std::move(a); });
    EXPECT_LT(sent.elapsed(), 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 15000));
    EXPECT_GE(sent.elapsed(), 1900);
    EXPECT_GE(ticks, 20) << "the caller's loop went on while the server kept silent";
    EXPECT_EQ(answer->error, "сервер не ответил за 2 с");
    sim.Control("hang=0");
}

// A server that refuses connections for a while takes them again afterwards.
TEST_F(NetworkHttpClientTest, AServerBackAfterRefusingIsReachedAgain) {
    const CertFile store(sim.CaFile());
    app::NetworkHttpClient client;
    const auto request =
        notify::ChannelRequest(notify::Channel::Webhook, TestNotice, Channels(), "");
    sim.Control("refuse=2");
    const auto refused = Send(client, request);
    EXPECT_EQ(refused.error.rfind("нет соединения с сервером", 0), 0u) << refused.error;
    QTest::qWait(3000);
    EXPECT_TRUE(Send(client, request).Delivered());
}
