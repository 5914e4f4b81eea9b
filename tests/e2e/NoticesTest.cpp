// The bot's notices reach the player's channels from the real window's session: the window,
// the browser, the simulator and the timer periods are the real ones; Telegram's Bot API,
// the ntfy server and the webhook are tarmaq-notice-sim over HTTPS with the test's own
// certificate authority.
#include "EndToEnd.h"
#include "NoticeSimProcess.h"
#include "Protect.h"

#include <QElapsedTimer>

using namespace tarmaq;
using namespace tarmaq::test;

namespace {

const QString Refused = "Неверный логин или пароль. Бот остановлен.";
const char* const TelegramToken = "424242:AAE-e2e-telegram-token";
const char* const NtfyToken = "tk_e2e_ntfy_token";

struct Notices : EndToEnd {
    NoticeSimProcess notices;

    void SetUp() override {
        EndToEnd::SetUp();
        ASSERT_TRUE(notices.MakeCertificates());
        ASSERT_TRUE(notices.Start({"--ntfy-token", NtfyToken}));
        // The system's store for this run is the test's authority, as curl would take it.
        qputenv("SSL_CERT_FILE", notices.CaFile().c_str());
        sites.telegramUrl = notices.BaseUrl();
        const std::string base = notices.BaseUrl();
        shell::ChangeSettings(settings, protector,
                              {{{"Telegram", "1"},
                                {"TelegramChat", "4711"},
                                {"NtfyUrl", base + "/ntfy/tarmaq"},
                                {"WebhookUrl", base + "/hook/in"}},
                               std::nullopt},
                              {{"TelegramToken", TelegramToken}, {"NtfyToken", NtfyToken}});
    }
    void TearDown() override {
        qunsetenv("SSL_CERT_FILE");
        EndToEnd::TearDown();
    }

    std::size_t Received(const char* channel) {
        return Occurrences(notices.State(), std::string("\"channel\": \"") + channel + "\"");
    }

    // No file of the run holds a token in the clear.
    void ExpectNoFileHoldsATokenInTheClear() {
        int scanned = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
            if (!entry.is_regular_file())
                continue;
            const auto text = ReadFile(entry.path());
            ++scanned;
            EXPECT_EQ(text.find("AAE-e2e-telegram-token"), std::string::npos) << entry.path();
            EXPECT_EQ(text.find(NtfyToken), std::string::npos) << entry.path();
        }
        EXPECT_GT(scanned, 2); // the settings, the log, the journal at least
    }
};

// The copy without a window, as installed, with the three channels on in its settings.
struct HeadlessNotices : ::testing::Test {
    TempDir dir;
    std::filesystem::path settings = dir / "settings.ini";
    InstalledProgram program;
    NoticeSimProcess notices;
    std::unique_ptr<QProcess> bot;

    void SetUp() override {
        // The login is refused and the bot stops: no cycle runs, and what is left is the
        // notices and their retries (after 1 and 5 minutes), so these cases run their time
        // twelve times faster.
        program.timeScale = 12;
        ASSERT_TRUE(program.StartGame());
        ASSERT_TRUE(notices.MakeCertificates());
        ASSERT_TRUE(notices.Start({"--ntfy-token", NtfyToken}));
    }
    void TearDown() override {
        if (bot && bot->state() != QProcess::NotRunning) {
            bot->terminate();
            if (!bot->waitForFinished(10000))
                bot->kill();
        }
        if (HasFailure() && bot)
            std::printf("the headless copy said:\n%s\n", bot->readAll().toStdString().c_str());
    }
    std::size_t Received(const char* channel) {
        return Occurrences(notices.State(), std::string("\"channel\": \"") + channel + "\"");
    }
    // The three channels on, a stop said too, and a password the game refuses.
    void StartWithAWrongPassword() {
        const std::string base = notices.BaseUrl();
        shell::SettingsValues values;
        values.type = 1;
        values.login = "pilot";
        values.pass = "wrong password";
        values.services = values.transits = "1";
        values.mainPause = "1";
        values.telegram = true;
        values.telegramChat = "4711";
        values.telegramToken = TelegramToken;
        values.ntfyUrl = base + "/ntfy/tarmaq";
        values.ntfyToken = NtfyToken;
        values.webhookUrl = base + "/hook/in";
        values.notifyStopped = true;
        shell::SaveSettings(settings, values, *platform::CurrentUserProtector());
        bot =
            program.Start(settings, {"--headless", "--start"}, /* display */ false,
                          [&](QProcessEnvironment& env) {
                              env.insert("SSL_CERT_FILE", QString::fromStdString(notices.CaFile()));
                              env.insert("TARMAQ_TELEGRAM_URL", QString::fromStdString(base));
                          });
        ASSERT_TRUE(bot->waitForStarted(5000));
    }
};

} // namespace

// A refused login reaches the three channels once each, naming the account and the machine;
// then, with every channel accepting and never answering, the mended login's cycle runs as
// it does with no notices at all.
TEST_F(Notices, ARefusedLoginReachesEveryChannelOnceAndAHangingOneDelaysNoCycle) {
    StartBot(1, 1, "wrong password");
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusWhole() == Refused; }, 60000))
        << StatusWhole().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Received("telegram") == 1 && Received("ntfy") == 1 && Received("webhook") == 1;
        },
        20000))
        << notices.State();
    const std::string state = notices.State();
    EXPECT_NE(state.find("\"path\": \"/bot424242:AAE-e2e-telegram-token/sendMessage\""),
              std::string::npos);
    EXPECT_NE(state.find("\"authorization\": \"Bearer tk_e2e_ntfy_token\""), std::string::npos);
    EXPECT_NE(state.find("\\\"event\\\": \\\"login_refused\\\""), std::string::npos) << state;
    EXPECT_EQ(Occurrences(state, "Неверный логин или пароль. Бот остановлен."), 3u) << state;
    EXPECT_EQ(Occurrences(state, "Аккаунт: pilot, компьютер: "), 3u) << state;

    // The channels now take connections and never answer. The mended login's cycle does its
    // work in the time it always takes.
    notices.Control("hang=1");
    Ui().PassEdit->setText(Password);
    Ui().PageControl->setCurrentWidget(Ui().SettingsPage);
    Ui().StartButton->click();
    ASSERT_TRUE(WaitForFigure("profit_collected", 6, 60000)) << sim.State();
    // A cycle that works is no notice.
    QTest::qWait(2000);
    EXPECT_EQ(Received("telegram"), 1u) << notices.State();
    notices.Control("hang=0");
    ExpectNoFileHoldsThePassword();
    ExpectNoFileHoldsATokenInTheClear();
}

// The game's pages changed: three cycles see it, the channels hear it once each.
TEST_F(Notices, AChangedPageIsOneNoticeOverThreeCycles) {
    sim.Control("changed=labels&waiting=0");
    StartBot(1, /* pause */ 0); // a cycle a minute
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Occurrences(sim.State(), "\"path\":\"/runways\"") >= 3; }, Within(3 * 60000)))
        << sim.State();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Received("webhook") >= 1; }, 20000))
        << notices.State();
    QTest::qWait(2000); // time for a second one to come, were it sent
    const std::string state = notices.State();
    EXPECT_EQ(Received("telegram"), 1u) << state;
    EXPECT_EQ(Received("ntfy"), 1u) << state;
    EXPECT_EQ(Received("webhook"), 1u) << state;
    EXPECT_EQ(Occurrences(state, "Страница игры не такая, как ожидалось: на /runways нет "
                                 "«Сервис». Копия страницы: "),
              3u)
        << state;
}

// Without a window: a refused login reaches each channel once, and its stop is that notice,
// not another one, though the player asked to hear of stops.
TEST_F(HeadlessNotices, ARefusedLoginReachesEveryChannelOnce) {
    StartWithAWrongPassword();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Received("telegram") >= 1 && Received("ntfy") >= 1 && Received("webhook") >= 1;
        },
        Within(60000)))
        << notices.State();
    QTest::qWait(3000); // time for a second one to come, were it sent
    const std::string state = notices.State();
    EXPECT_EQ(Received("telegram"), 1u) << state;
    EXPECT_EQ(Received("ntfy"), 1u) << state;
    EXPECT_EQ(Received("webhook"), 1u) << state;
    EXPECT_EQ(Occurrences(state, "Неверный логин или пароль. Бот остановлен."), 3u) << state;
    EXPECT_EQ(Occurrences(state, "Аккаунт: pilot, компьютер: "), 3u) << state;
    EXPECT_EQ(state.find("\\\"event\\\": \\\"stopped\\\""), std::string::npos) << state;
}

// The channels refuse connections for two minutes of the bot's time: the notice waits on the
// ladder (1 minute, then 5), and gets to each channel once afterwards; the copy says once
// that they fail and once that they work again.
TEST_F(HeadlessNotices, AChannelThatRefusesForTwoMinutesGetsTheNoticeAfterwards) {
    const int scale = program.timeScale;
    const int refusedMs = 2 * 60000 / scale;
    notices.Control("refuse=" + std::to_string(refusedMs / 1000));
    QElapsedTimer refused;
    refused.start();
    StartWithAWrongPassword();
    std::string said;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            said += bot->readAll().toStdString();
            return Received("telegram") >= 1 && Received("ntfy") >= 1 && Received("webhook") >= 1;
        },
        8 * 60000 / scale + 15000))
        << notices.State() << said;
    EXPECT_GE(refused.elapsed(), refusedMs) << "nothing got through while refused";
    QTest::qWait(2000);
    said += bot->readAll().toStdString();
    const std::string state = notices.State();
    EXPECT_EQ(Received("telegram"), 1u) << state;
    EXPECT_EQ(Received("ntfy"), 1u) << state;
    EXPECT_EQ(Received("webhook"), 1u) << state;
    EXPECT_EQ(Occurrences(state, "Неверный логин или пароль. Бот остановлен."), 3u) << state;
    const std::string log = ReadFile(dir / "bot.log");
    for (const char* channel : {"Telegram", "ntfy", "вебхук"}) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(Occurrences(log, std::string("Уведомления через ") + channel + " не доходят"), 1u)
            << log;
        EXPECT_EQ(Occurrences(log, std::string("Уведомления через ") + channel + " снова доходят"),
                  1u)
            << log;
    }
}
