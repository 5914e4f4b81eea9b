#include "Notifier.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using namespace tarmaq::notify;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

namespace {

// A client whose answers the test gives, one request at a time, in the order sent.
class FakeClient : public HttpClient {
public:
    struct Sent {
        HttpRequest request;
        std::function<void(HttpAnswer)> done;
    };
    void Send(HttpRequest request, std::function<void(HttpAnswer)> done) override {
        sent.push_back({std::move(request), std::move(done)});
    }
    // Answers the oldest request still open to a URL that holds `part`.
    bool Answer(const std::string& part, HttpAnswer answer) {
        for (auto it = sent.begin(); it != sent.end(); ++it)
            if (it->request.url.find(part) != std::string::npos) {
                auto done = std::move(it->done);
                answered.push_back(it->request);
                sent.erase(it);
                done(std::move(answer));
                return true;
            }
        return false;
    }
    std::size_t OpenTo(const std::string& part) const {
        std::size_t n = 0;
        for (const auto& each : sent)
            n += each.request.url.find(part) != std::string::npos;
        return n;
    }
    std::deque<Sent> sent;
    std::vector<HttpRequest> answered;
};

const HttpAnswer Ok{200, "{}", ""};
const HttpAnswer Refused{0, "", "нет соединения с сервером: он отказал в подключении"};

struct NotifierFixture : ::testing::Test {
    Clock::time_point now = Clock::time_point{} + 500000h;
    FakeClient client;
    Notifier notifier{client, "desk-1", "https://tg.test", [this] { return now; }};
    std::vector<std::string> said;

    void SetUp() override {
        NotifySettings settings;
        settings.telegram = true;
        settings.telegramChat = "4711";
        settings.telegramToken = "1:tok";
        settings.ntfyUrl = "https://ntfy.test/topic";
        settings.webhookUrl = "https://hook.test/in";
        notifier.Configure(settings, "пилот");
        notifier.OnChannelSaid = [this](const std::string& text) { said.push_back(text); };
        notifier.WayInBegun(tarmaq::bot::WayIn::GameSite, u"пилот");
    }
    void AnswerAll(const HttpAnswer& answer) {
        while (!client.sent.empty())
            client.Answer(client.sent.front().request.url, answer);
    }
};

} // namespace

// A refused login reaches each of the three channels once, naming the account and the
// machine; the same stop again is no second notice.
TEST_F(NotifierFixture, ARefusedLoginReachesEveryChannelOnce) {
    notifier.LoginRefused();
    ASSERT_EQ(client.sent.size(), 3u);
    for (const char* part : {"tg.test/bot1:tok/sendMessage", "ntfy.test/topic", "hook.test/in"})
        EXPECT_EQ(client.OpenTo(part), 1u) << part;
    for (const auto& each : client.sent) {
        EXPECT_NE(each.request.body.find("Неверный логин или пароль. Бот остановлен."),
                  std::string::npos)
            << each.request.body;
        EXPECT_NE(each.request.body.find("пилот"), std::string::npos);
        EXPECT_NE(each.request.body.find("desk-1"), std::string::npos);
    }
    AnswerAll(Ok);
    EXPECT_EQ(notifier.Waiting(), 0u);
    notifier.WayInBegun(tarmaq::bot::WayIn::GameSite, u"пилот");
    notifier.LoginRefused();
    EXPECT_TRUE(client.sent.empty()) << "the same event twice in a row";
    EXPECT_TRUE(said.empty());
}

TEST_F(NotifierFixture, AChangedPageIsOneNoticeAndThePagesBackAnother) {
    notifier.PageChanged(u"/runways", u"Сервис", u"pages/runways-1.html");
    ASSERT_EQ(client.sent.size(), 3u);
    EXPECT_NE(client.sent[1].request.body.find("Копия страницы: pages/runways-1.html."),
              std::string::npos)
        << client.sent[1].request.body;
    AnswerAll(Ok);
    notifier.PagesAsExpected();
    ASSERT_EQ(client.sent.size(), 3u);
    EXPECT_NE(client.sent[2].request.body.find("\"event\": \"pages_back\""), std::string::npos);
    AnswerAll(Ok);
    notifier.PagesAsExpected();
    EXPECT_TRUE(client.sent.empty());
}

// A channel that refuses is tried again 1, 5 and 15 minutes later, one notice at a time; it
// is said once when it keeps failing and once when it works again; the other channels
// meanwhile get theirs at once.
TEST_F(NotifierFixture, AFailingChannelIsTriedByTheLadderAndSaidOnce) {
    notifier.LoginRefused();
    notifier.PagesAsExpected(); // a second notice behind the first
    EXPECT_EQ(client.OpenTo("ntfy.test"), 1u) << "one at a time to a channel";
    ASSERT_TRUE(client.Answer("tg.test", Ok));
    ASSERT_TRUE(client.Answer("tg.test", Ok));
    ASSERT_TRUE(client.Answer("hook.test", Ok));
    ASSERT_TRUE(client.Answer("hook.test", Ok));
    ASSERT_TRUE(client.Answer("ntfy.test", Refused)); // the first try of the first notice
    // The second notice is tried at once: the ladder is each notice's own.
    ASSERT_TRUE(client.Answer("ntfy.test", Refused));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "Уведомления через ntfy не доходят: нет соединения с сервером: он отказал "
                       "в подключении. Бот попробует отправить их позже.");
    EXPECT_EQ(client.OpenTo("ntfy.test"), 0u);
    for (const auto& [wait, tried] : {std::pair{59s, false}, {1s, true}}) {
        now += wait;
        notifier.Tick();
        EXPECT_EQ(client.OpenTo("ntfy.test"), tried ? 1u : 0u);
    }
    ASSERT_TRUE(client.Answer("ntfy.test", Refused)); // first notice's second failure
    ASSERT_TRUE(client.Answer("ntfy.test", Refused)); // and the second's
    now += 4min;
    notifier.Tick();
    EXPECT_EQ(client.OpenTo("ntfy.test"), 0u) << "five minutes after the second failure";
    now += 1min;
    notifier.Tick();
    ASSERT_EQ(client.OpenTo("ntfy.test"), 1u);
    ASSERT_TRUE(client.Answer("ntfy.test", Ok));
    ASSERT_TRUE(client.Answer("ntfy.test", Ok));
    EXPECT_EQ(notifier.Waiting(), 0u);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[1], "Уведомления через ntfy снова доходят.");
}

// A channel that never answers holds only its own notices: the others go on.
TEST_F(NotifierFixture, AChannelThatNeverAnswersHoldsOnlyItsOwn) {
    notifier.LoginRefused();
    ASSERT_TRUE(client.Answer("tg.test", Ok));
    ASSERT_TRUE(client.Answer("ntfy.test", Ok));
    // The webhook keeps silent.
    notifier.PagesAsExpected();
    EXPECT_EQ(client.OpenTo("tg.test"), 1u);
    EXPECT_EQ(client.OpenTo("ntfy.test"), 1u);
    EXPECT_EQ(client.OpenTo("hook.test"), 1u) << "the second waits behind the first";
    ASSERT_TRUE(client.Answer("tg.test", Ok));
    ASSERT_TRUE(client.Answer("ntfy.test", Ok));
    EXPECT_EQ(notifier.Waiting(), 2u);
}

TEST_F(NotifierFixture, NoWorkForTwoHoursIsOneNoticeWithTheLastReason) {
    notifier.LoadFailed(u"сайт игры не отвечает.", 60000);
    now += 2h;
    notifier.Tick();
    ASSERT_EQ(client.sent.size(), 3u);
    EXPECT_NE(
        client.sent[0].request.body.find("Бот не может работать уже 2 ч: сайт игры не отвечает."),
        std::string::npos)
        << client.sent[0].request.body;
    AnswerAll(Ok);
    now += 3h;
    notifier.Tick();
    EXPECT_TRUE(client.sent.empty());
    notifier.CountRead(tarmaq::bot::Section::Service, 3, false); // a cycle works
    now += 2h;
    notifier.LoadFailed(u"нет соединения.", 60000);
    notifier.Tick();
    EXPECT_EQ(client.sent.size(), 3u);
}

TEST_F(NotifierFixture, AStopIsSaidOnlyWhenThePlayerAskedForIt) {
    notifier.StoppedBy(StopBy::Button);
    EXPECT_TRUE(client.sent.empty());
    NotifySettings settings;
    settings.webhookUrl = "https://hook.test/in";
    settings.stopped = true;
    notifier.Configure(settings, "пилот");
    notifier.StoppedBy(StopBy::LaterStart);
    ASSERT_EQ(client.sent.size(), 1u);
    EXPECT_NE(client.sent[0].request.body.find("\"event\": \"stopped\""), std::string::npos);
    EXPECT_NE(client.sent[0].request.body.find("Бот остановлен запуском программы с --stop."),
              std::string::npos);
    AnswerAll(Ok);
    // The bot's own stop after a refused login is that notice's, not a second one.
    notifier.WayInBegun(tarmaq::bot::WayIn::GameSite, u"пилот");
    notifier.LoginRefused();
    notifier.Stopped();
    ASSERT_EQ(client.sent.size(), 1u);
    EXPECT_NE(client.sent[0].request.body.find("\"event\": \"login_refused\""), std::string::npos);
    AnswerAll(Ok);
    notifier.WayInBegun(tarmaq::bot::WayIn::GameSite, u"пилот");
    notifier.Stopped();
    ASSERT_EQ(client.sent.size(), 1u);
    EXPECT_NE(client.sent[0].request.body.find("Бот остановлен.\\n"), std::string::npos)
        << client.sent[0].request.body;
}

// With the bot's time compressed, the ladder's waits are as many times shorter, and so is
// the day it gives up after; the shipped scale of 1 keeps them as they are.
TEST_F(NotifierFixture, TheLaddersWaitsFollowTheTimeScale) {
    for (const int scale : {1, 4}) {
        SCOPED_TRACE(scale);
        Notifier scaled{client, "desk-1", "https://tg.test", [this] { return now; }};
        NotifySettings settings;
        settings.webhookUrl = "https://hook.test/in";
        scaled.Configure(settings, "пилот");
        scaled.SetTimeScale(scale);
        scaled.LoginRefused();
        // Tried again 1, 5 and 15 minutes of the bot's time after each failure.
        for (const auto step : {1min, 5min, 15min}) {
            ASSERT_TRUE(client.Answer("hook.test", Refused));
            now += std::chrono::seconds(step) / scale - 1s;
            scaled.Tick();
            EXPECT_EQ(client.OpenTo("hook.test"), 0u) << "too early";
            now += 1s;
            scaled.Tick();
            ASSERT_EQ(client.OpenTo("hook.test"), 1u);
        }
        // Every hour after that, until a day is over.
        int hourly = 0;
        while (client.OpenTo("hook.test") == 1) {
            ASSERT_TRUE(client.Answer("hook.test", Refused));
            now += std::chrono::seconds(1h) / scale;
            scaled.Tick();
            ++hourly;
        }
        EXPECT_EQ(hourly, 24) << "given up a day after it was made";
        EXPECT_EQ(scaled.Waiting(), 0u);
    }
}

// Each stop names what stopped the bot, in the notice that goes out; the bot's own stop
// (it cannot go on) says only that it stopped.
TEST_F(NotifierFixture, TheStoppedNoticeNamesWhoStoppedTheBot) {
    NotifySettings settings;
    settings.webhookUrl = "https://hook.test/in";
    settings.stopped = true;
    notifier.Configure(settings, "пилот");
    const struct {
        StopBy who;
        const char* text;
    } cases[] = {
        {StopBy::Button, "Бот остановлен кнопкой «Стоп»."},
        {StopBy::LaterStart, "Бот остановлен запуском программы с --stop."},
        {StopBy::ProgramEnd, "Бот остановлен: программа завершается."},
        {StopBy::Command, "Бот остановлен командой /stop из Telegram."},
        {StopBy::Bot, "Бот остановлен."},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.text);
        EXPECT_EQ(Notifier::StoppedText(each.who), each.text);
        notifier.WayInBegun(tarmaq::bot::WayIn::GameSite, u"пилот");
        notifier.StoppedBy(each.who);
        notifier.Stopped(); // the cycle's own stop that follows says nothing more
        ASSERT_EQ(client.sent.size(), 1u);
        const auto& body = client.sent[0].request.body;
        EXPECT_NE(body.find(std::string("\"text\": \"") + each.text), std::string::npos) << body;
        AnswerAll(Ok);
    }
}

// Nothing is sent where no channel is on, and an answer that comes after the notices'
// end is dropped.
TEST(Notifier, NoChannelNothingSentAndALateAnswerIsDropped) {
    FakeClient client;
    {
        Notifier notifier(client, "h", "https://tg.test", [] { return Clock::now(); });
        notifier.LoginRefused();
        EXPECT_TRUE(client.sent.empty());
        NotifySettings settings;
        settings.webhookUrl = "https://hook.test/in";
        notifier.Configure(settings, "a");
        notifier.PagesAsExpected();
        ASSERT_EQ(client.sent.size(), 1u);
    }
    EXPECT_TRUE(client.Answer("hook.test", Ok));
}

// The day's summary goes once a day at its time, with the journal's totals; a start after
// the time waits for the next day's.
TEST(Notifier, TheDaysSummaryGoesOnceAtItsTime) {
#ifdef _WIN32
    _putenv_s("TZ", "UTC");
    _tzset();
#else
    ::setenv("TZ", "UTC", 1);
    ::tzset();
#endif
    // 2026-12-18 00:00:00 UTC.
    const Clock::time_point midnight = Clock::from_time_t(1797552000);
    for (const auto& [startedAt, firstSentAfter] :
         {std::pair{20h + 50min, 21h}, {22h, 24h + 21h}}) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::minutes>(startedAt).count());
        Clock::time_point now = midnight + startedAt;
        FakeClient client;
        Notifier notifier(client, "desk-1", "https://tg.test", [&] { return now; });
        NotifySettings settings;
        settings.webhookUrl = "https://hook.test/in";
        settings.summary = "21:00";
        notifier.Configure(settings, "пилот");
        notifier.SummaryText = [] { return std::string("Итоги дня: циклов 0."); };
        std::vector<std::chrono::minutes> sentAt;
        for (; now < midnight + 48h; now += 1min) {
            notifier.Tick();
            while (!client.sent.empty()) {
                EXPECT_NE(client.sent.front().request.body.find("\"event\": \"summary\""),
                          std::string::npos);
                sentAt.push_back(std::chrono::duration_cast<std::chrono::minutes>(now - midnight));
                client.Answer("hook.test", Ok);
            }
        }
        ASSERT_FALSE(sentAt.empty());
        EXPECT_EQ(sentAt.front(), firstSentAfter);
        EXPECT_EQ(sentAt.back(), 24h + 21h);
        EXPECT_LE(sentAt.size(), 2u) << "once a day";
    }
}

// Whoever keeps the notices hears each one as it is made, with its channels, and the end of
// every try: waiting with the failure's words, delivered, given up past the ladder's day.
TEST_F(NotifierFixture, EachNoticeAndTheEndOfEachTryAreToldForKeeping) {
    std::vector<std::vector<Channel>> made;
    struct Told {
        std::int64_t kept;
        Channel channel;
        Notifier::Delivery::State state;
        Clock::time_point at;
        int failures;
        std::string failure;
    };
    std::vector<Told> told;
    notifier.OnNoticeMade = [&](const Notice& notice, const std::vector<Channel>& channels) {
        EXPECT_EQ(notice.event, NoticeEvent::LoginRefused);
        made.push_back(channels);
        return std::int64_t(42);
    };
    notifier.OnDelivery = [&](std::int64_t kept, Channel channel, const Notifier::Delivery& d) {
        told.push_back({kept, channel, d.state, d.at, d.failures, d.failure});
    };
    using State = Notifier::Delivery::State;
    const auto start = now;
    notifier.LoginRefused();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0], (std::vector<Channel>{Channel::Telegram, Channel::Ntfy, Channel::Webhook}));
    now += 2s;
    ASSERT_TRUE(client.Answer("tg.test", Ok));
    ASSERT_TRUE(client.Answer("ntfy.test", Refused));
    ASSERT_TRUE(client.Answer("hook.test", Ok));
    // The last try that can still be made within the day fails too: given up.
    now = start + 23h + 58min;
    notifier.Tick();
    ASSERT_TRUE(client.Answer("ntfy.test", Refused));
    ASSERT_EQ(told.size(), 4u);
    const Told expected[] = {
        {42, Channel::Telegram, State::Delivered, start + 2s, 0, ""},
        {42, Channel::Ntfy, State::Waiting, start + 2s, 1, Refused.error},
        {42, Channel::Webhook, State::Delivered, start + 2s, 0, ""},
        {42, Channel::Ntfy, State::GivenUp, start + 23h + 58min, 2, Refused.error},
    };
    for (std::size_t i = 0; i < told.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(told[i].kept, expected[i].kept);
        EXPECT_EQ(told[i].channel, expected[i].channel);
        EXPECT_EQ(told[i].state, expected[i].state);
        EXPECT_EQ(told[i].at, expected[i].at);
        EXPECT_EQ(told[i].failures, expected[i].failures);
        EXPECT_EQ(told[i].failure, expected[i].failure);
    }
    EXPECT_EQ(notifier.Waiting(), 0u);
}

// A notice taken back from an earlier run for a channel that is off now waits for it, and
// goes once the channel is on again; its text and time are the ones it was made with.
TEST_F(NotifierFixture, ANoticeTakenBackWaitsForItsChannelToBeOn) {
    NotifySettings telegramOnly;
    telegramOnly.telegram = true;
    telegramOnly.telegramChat = "4711";
    telegramOnly.telegramToken = "1:tok";
    notifier.Configure(telegramOnly, "пилот");
    const Notice notice{NoticeEvent::PagesBack, "Страницы игры снова такие, как ожидалось.",
                        "пилот", "desk-0", Clock::to_time_t(now - 10min)};
    notifier.Resume({{7, notice, Channel::Webhook, 0, now - 10min}});
    EXPECT_TRUE(client.sent.empty());
    EXPECT_EQ(notifier.Waiting(), 1u);
    NotifySettings both = telegramOnly;
    both.webhookUrl = "https://hook.test/in";
    notifier.Configure(both, "пилот");
    ASSERT_EQ(client.sent.size(), 1u);
    EXPECT_EQ(client.sent[0].request.url, "https://hook.test/in");
    EXPECT_NE(client.sent[0].request.body.find("desk-0"), std::string::npos);
    EXPECT_NE(client.sent[0].request.body.find("pages_back"), std::string::npos);
}
