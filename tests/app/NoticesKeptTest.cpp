// The notices that wait outlive the program: kept in the journal with their delivery on each
// channel, taken back by the next run and tried again on their ladder, a delivered or
// given-up one never again.
#include "Journal.h"
#include "JournalRecorder.h"
#include "Notifier.h"
#include "SessionNotices.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace tarmaq;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;
using journal::DeliveryRow;
using journal::DeliveryState;

namespace {

// A client whose answers the test gives.
class FakeClient : public notify::HttpClient {
public:
    struct Sent {
        notify::HttpRequest request;
        std::function<void(notify::HttpAnswer)> done;
    };
    void Send(notify::HttpRequest request, std::function<void(notify::HttpAnswer)> done) override {
        sent.push_back({std::move(request), std::move(done)});
    }
    // Answers every request open to a URL that holds `part`; returns how many.
    int Answer(const std::string& part, const notify::HttpAnswer& answer) {
        int n = 0;
        for (auto it = sent.begin(); it != sent.end();)
            if (it->request.url.find(part) != std::string::npos) {
                auto done = std::move(it->done);
                it = sent.erase(it);
                done(answer);
                ++n;
            } else {
                ++it;
            }
        return n;
    }
    std::vector<Sent> sent;
};

const notify::HttpAnswer Ok{200, "{}", ""};
const notify::HttpAnswer Refused{0, "", "нет соединения с сервером: он отказал в подключении"};
const std::string Token = "777:secret-token";

// One run of the program: its journal and its notifier, the notices kept in the one.
struct ProgramRun {
    ProgramRun(const std::filesystem::path& file, Clock::time_point& now)
        : recorder(
              file, [&now] { return std::int64_t(Clock::to_time_t(now)); },
              [](std::string text) { return text; }, [](const std::string&) {}),
          notifier(client, "desk-1", "https://tg.test", [&now] { return now; }) {
        app::SessionNotices::KeepIn(notifier, recorder);
        notify::NotifySettings settings;
        settings.telegram = true;
        settings.telegramChat = "4711";
        settings.telegramToken = Token;
        settings.webhookUrl = "https://hook.test/in";
        notifier.Configure(settings, "пилот");
    }
    ~ProgramRun() { recorder.Flush(); }
    // The journal goes after the notifier that writes to it.
    journal::JournalRecorder recorder;
    FakeClient client;
    notify::Notifier notifier;
};

std::vector<journal::NoticeRow> NoticesIn(const std::filesystem::path& file) {
    return journal::Journal(file, journal::Journal::Mode::Read).Notices(100);
}

std::string Contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// A notice one channel took and the other refused: the next run sends it to the other once,
// after its step of the ladder, and the run after that to neither; the journal says when each
// was delivered, and never holds the token.
TEST(NoticesKept, ARestartSendsAWaitingNoticeOnceAndNeverADeliveredOne) {
    test::TempDir dir;
    const auto file = dir / "journal.db";
    Clock::time_point now = Clock::from_time_t(1'800'000'000);
    const auto made = Clock::to_time_t(now);
    {
        ProgramRun first(file, now);
        first.notifier.LoginRefused();
        ASSERT_EQ(first.client.sent.size(), 2u);
        now += 3s;
        EXPECT_EQ(first.client.Answer("tg.test", Ok), 1);
        EXPECT_EQ(first.client.Answer("hook.test", Refused), 1);
    }
    auto notices = NoticesIn(file);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, "login_refused");
    EXPECT_EQ(notices[0].text, "Неверный логин или пароль. Бот остановлен.");
    EXPECT_EQ(notices[0].at, made);
    EXPECT_EQ(notices[0].account, "пилот");
    EXPECT_EQ(notices[0].host, "desk-1");
    ASSERT_EQ(notices[0].deliveries.size(), 2u);
    EXPECT_EQ(notices[0].deliveries[0],
              (DeliveryRow{"telegram", DeliveryState::Delivered, made + 3, 0, ""}));
    EXPECT_EQ(notices[0].deliveries[1],
              (DeliveryRow{"webhook", DeliveryState::Waiting, made + 3, 1, Refused.error}));

    {
        // Before the ladder's first step has passed, nothing goes; at it, the webhook's once.
        now += 30s;
        ProgramRun second(file, now);
        EXPECT_TRUE(second.client.sent.empty());
        now += 40s;
        second.notifier.Tick();
        ASSERT_EQ(second.client.sent.size(), 1u);
        EXPECT_EQ(second.client.sent[0].request.url, "https://hook.test/in");
        EXPECT_NE(second.client.sent[0].request.body.find("login_refused"), std::string::npos);
        EXPECT_EQ(second.client.Answer("hook.test", Ok), 1);
        second.notifier.Tick();
        EXPECT_TRUE(second.client.sent.empty());
    }
    notices = NoticesIn(file);
    ASSERT_EQ(notices.size(), 1u);
    ASSERT_EQ(notices[0].deliveries.size(), 2u);
    EXPECT_EQ(notices[0].deliveries[0].state, DeliveryState::Delivered);
    EXPECT_EQ(notices[0].deliveries[0].at, made + 3);
    EXPECT_EQ(notices[0].deliveries[1].state, DeliveryState::Delivered);
    EXPECT_EQ(notices[0].deliveries[1].at, made + 73);

    {
        now += 2h;
        ProgramRun third(file, now);
        third.notifier.Tick();
        EXPECT_TRUE(third.client.sent.empty()) << "delivered everywhere: never again";
    }
    for (const char* suffix : {"", "-wal"}) {
        auto each = file;
        each += suffix;
        EXPECT_EQ(Contents(each).find(Token), std::string::npos) << each;
    }
}

// A notice that waited past the ladder's day when the program comes back is given up, said
// so in the journal, and not sent; one that had no try yet goes at once.
TEST(NoticesKept, ANoticeTakenBackIsTriedOnItsLadder) {
    const struct {
        const char* name;
        std::chrono::seconds later;
        bool sent;
        DeliveryState state;
    } cases[] = {
        {"within the day", 20min, true, DeliveryState::Delivered},
        {"past the day", 25h, false, DeliveryState::GivenUp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto file = dir / "journal.db";
        Clock::time_point now = Clock::from_time_t(1'800'000'000);
        {
            // The program ends before the notice had its answer.
            ProgramRun first(file, now);
            first.notifier.PagesAsExpected();
            ASSERT_EQ(first.client.sent.size(), 2u);
        }
        now += c.later;
        {
            ProgramRun second(file, now);
            EXPECT_EQ(second.client.sent.size(), c.sent ? 2u : 0u);
            second.client.Answer("", Ok);
        }
        const auto notices = NoticesIn(file);
        ASSERT_EQ(notices.size(), 1u);
        for (const DeliveryRow& delivery : notices[0].deliveries) {
            EXPECT_EQ(delivery.state, c.state) << delivery.channel;
            EXPECT_EQ(delivery.at, Clock::to_time_t(now)) << delivery.channel;
        }
    }
}
