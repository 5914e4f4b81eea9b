// The commands from the player's Telegram chat on the real session, without a window,
// against the simulator: a small Bot API server on loopback plays getUpdates and
// sendMessage. /status, /stop and /start from the owner's chat do what --status, --stop and
// --start do; the same from another chat do nothing; a restart handles no command again.
#include "SessionCommands.h"
#include "BotSession.h"
#include "FormFixture.h"
#include "HeadlessBot.h"
#include "Json.h"
#include "NetworkHttpClient.h"
#include "Protect.h"
#include "Registry.h"
#include "Settings.h"
#include "SettingsFiles.h"
#include "SimProcess.h"
#include "TempDir.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace tarmaq;
using namespace tarmaq::test;

namespace {

const char* const Password = "p&ss word";
const char* const Token = "7000001:AAH-the-bots-secret-token";
const char* const Owner = "445566";
const char* const Stranger = "999001";

// Telegram's Bot API as far as the commands use it: the updates held until one comes
// (or the poll's time is up), given from the offset asked; what the bot sends back, kept.
// Updates below the offset are kept too, so that a copy that forgot its offset would be
// given them again.
class FakeTelegram {
public:
    struct Sent {
        std::string chat;
        std::string text;
    };

    FakeTelegram() {
        server_.Get(R"(/bot([^/]+)/getUpdates)", [this](const httplib::Request& request,
                                                        httplib::Response& response) {
            if (request.matches[1] != Token)
                return Refuse(response);
            const long long offset =
                request.has_param("offset") ? std::stoll(request.get_param_value("offset")) : 0;
            const int seconds =
                request.has_param("timeout") ? std::stoi(request.get_param_value("timeout")) : 0;
            std::unique_lock lock(mutex_);
            offsets_.push_back(offset);
            changed_.wait_for(lock, std::chrono::seconds(seconds), [&] {
                return stopping_ || (!updates_.empty() && updates_.back().first >= offset);
            });
            std::string body = R"({"ok":true,"result":[)";
            bool first = true;
            for (const auto& [id, update] : updates_) {
                if (id < offset)
                    continue;
                body += (first ? "" : ",") + update;
                first = false;
            }
            response.set_content(body + "]}", "application/json");
        });
        server_.Post(R"(/bot([^/]+)/sendMessage)", [this](const httplib::Request& request,
                                                          httplib::Response& response) {
            if (request.matches[1] != Token)
                return Refuse(response);
            const auto json = notify::ParseJson(request.body);
            {
                std::lock_guard lock(mutex_);
                sent_.push_back({json ? json->TextOf("chat_id") : "(no JSON)",
                                 json ? json->TextOf("text") : request.body});
            }
            response.set_content(R"({"ok":true,"result":{"message_id":1}})", "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Bound and listening already: a poll that comes first waits in the queue.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~FakeTelegram() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        server_.stop();
        thread_.join();
    }

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // A message to the bot from that chat.
    void Say(const std::string& chat, const std::string& text) {
        {
            std::lock_guard lock(mutex_);
            const long long id = 500 + static_cast<long long>(updates_.size());
            updates_.emplace_back(id, R"({"update_id":)" + std::to_string(id) +
                                          R"(,"message":{"message_id":)" + std::to_string(id) +
                                          R"(,"from":{"id":)" + chat +
                                          R"(,"is_bot":false,"first_name":"Pilot"},"chat":{"id":)" +
                                          chat + R"(,"type":"private"},"date":1797570000,"text":)" +
                                          notify::JsonQuoted(text) + "}}");
        }
        changed_.notify_all();
    }
    std::vector<Sent> SentTo(const std::string& chat) {
        std::lock_guard lock(mutex_);
        std::vector<Sent> to;
        for (const auto& s : sent_)
            if (s.chat == chat)
                to.push_back(s);
        return to;
    }
    std::size_t SentCount() {
        std::lock_guard lock(mutex_);
        return sent_.size();
    }
    std::vector<long long> Offsets() {
        std::lock_guard lock(mutex_);
        return offsets_;
    }

private:
    static void Refuse(httplib::Response& response) {
        response.status = 401;
        response.set_content(R"({"ok":false,"error_code":401,"description":"Unauthorized"})",
                             "application/json");
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<std::pair<long long, std::string>> updates_;
    std::vector<Sent> sent_;
    std::vector<long long> offsets_;
};

// The Bot API server, and the session's commands read from it as the program reads them.
struct Chat {
    FakeTelegram telegram;
    app::NetworkHttpClient http; // the program's own, which takes http:// to loopback
    std::unique_ptr<app::SessionCommands> commands;

    // The program's start: from now on the commands are read.
    void Read(app::BotSession& session, app::SessionCommands::Steering steering) {
        notify::NotifySettings settings;
        settings.telegram = true;
        settings.telegramChat = Owner;
        settings.telegramToken = Token;
        notify::TelegramCommands::Timing timing;
        timing.pollSeconds = 1; // the server holds a poll a second, not 50
        timing.afterEmptyMs = 50;
        commands = std::make_unique<app::SessionCommands>(session, std::move(steering), http,
                                                          settings, telegram.Url(), timing);
        commands->Start();
    }

    // The owner's next answer, once it has come.
    std::string AnswerTo(const std::string& text) {
        const std::size_t before = telegram.SentTo(Owner).size();
        telegram.Say(Owner, text);
        if (!QTest::qWaitFor([&] { return telegram.SentTo(Owner).size() > before; }, 20000))
            return "(no answer)";
        return telegram.SentTo(Owner).back().text;
    }
};

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// The portal way, thresholds 5, a pause of 1 minute: as a player saved them.
void SaveSettings(const std::filesystem::path& file, platform::PasswordProtector& protector) {
    WriteFile(file, "[Auth]\nType=1\nLogin=pilot\nPass=" +
                        platform::ProtectPassword(protector, Password) +
                        "\n[Options]\nGetMoney=1\nServices=5\nGetTransit=1\n"
                        "Transits=5\nMainPause=1\n");
}

// A copy without a window.
struct SessionCommandsTest : ::testing::Test {
    SimProcess sim;
    TempDir dir;
    std::filesystem::path settingsFile = dir / "settings.ini";
    platform::SodiumProtector protector{dir / "keys" / "password.key", "machine"};
    platform::MemoryHive hive;
    std::FILE* said = std::tmpfile(); // the copy's standard output and error
    std::unique_ptr<app::HeadlessBot> bot;
    Chat chat;

    void SetUp() override {
        ASSERT_TRUE(sim.Start({"--player", QString("pilot:") + Password}));
        sim.Control("ready=6&waiting=7&awards=101");
        SaveSettings(settingsFile, protector);
        hive.AddKey(u"S-1-5-18");
        hive.AddKey(u"S-1-5-21-1-2-3-1001" + SoundPath, u"click.wav");
        hive.SetCurrentUser(u"S-1-5-21-1-2-3-1001");
        app::SiteAddresses sites{sim.GameUrl(), sim.PortalGameUrl(), sim.PortalUrl(),
                                 "Tarmaq Airport", "Playport"};
        bot = std::make_unique<app::HeadlessBot>(
            app::SessionEnvironment{settingsFile, &protector, &hive, sites, {}, {}, 1}, said, said);
    }
    void TearDown() override {
        if (HasFailure())
            std::printf("bot.log of the run:\n%s\n", ReadFile(dir / "bot.log").c_str());
        chat.commands.reset();
        bot.reset();
        std::fclose(said);
    }

    void ReadCommands() { chat.Read(bot->Session(), app::SessionCommands::Steering::Of(*bot)); }
    // The copy started again on settings with Telegram on: it reads its owner's chat by
    // itself, and its notices go there (a stop too, where `sayStops`).
    void RestartWithTelegramOn(bool sayStops) {
        bot.reset();
        auto values = shell::LoadSettings(settingsFile, protector);
        values.telegram = true;
        values.telegramChat = Owner;
        values.telegramToken = Token;
        values.notifyStopped = sayStops;
        shell::SaveSettings(settingsFile, values, protector);
        app::SiteAddresses sites{sim.GameUrl(), sim.PortalGameUrl(), sim.PortalUrl(),
                                 "Tarmaq Airport", "Playport"};
        sites.telegramUrl = chat.telegram.Url();
        bot = std::make_unique<app::HeadlessBot>(
            app::SessionEnvironment{settingsFile, &protector, &hive, sites, {}, {}, 1}, said, said);
    }
    std::string AnswerTo(const std::string& text) { return chat.AnswerTo(text); }
};

TEST_F(SessionCommandsTest, TheOwnersChatSteersTheBotAndNoOtherDoes) {
    ReadCommands();
    EXPECT_NE(AnswerTo("/status").find("Бот остановлен, вход через портал."), std::string::npos);

    // Another chat's /start does nothing: the owner's is the one that starts the bot.
    chat.telegram.Say(Stranger, "/start");
    const std::string started = AnswerTo("/start");
    EXPECT_EQ(FirstLine(started), "Бот запущен.") << started;
    EXPECT_NE(started.find("Следующий цикл в "), std::string::npos) << started;
    ASSERT_TRUE(bot->Session().Running());
    const std::string status = AnswerTo("/status");
    EXPECT_NE(status.find("Бот работает, вход через портал."), std::string::npos) << status;
    EXPECT_NE(status.find("Следующий цикл в "), std::string::npos) << status;
    EXPECT_EQ(AnswerTo("/start"), "Бот уже работает.");

    // Another chat's /stop does nothing either; the owner's stops it.
    chat.telegram.Say(Stranger, "/stop");
    EXPECT_NE(AnswerTo("/status").find("Бот работает"), std::string::npos);
    EXPECT_TRUE(bot->Session().Running());
    EXPECT_EQ(AnswerTo("/stop"), "Бот остановлен.");
    EXPECT_FALSE(bot->Session().Running());
    EXPECT_EQ(AnswerTo("/stop"), "Бот уже остановлен.");

    const std::string journal = AnswerTo("/journal");
    EXPECT_EQ(journal.find("Сегодня по журналу: циклов "), 0u) << journal;
    EXPECT_NE(journal.find("\nВчера по журналу: циклов 0,"), std::string::npos) << journal;
    EXPECT_EQ(AnswerTo("/pause"), notify::TelegramCommands::UnknownCommandText);

    EXPECT_TRUE(chat.telegram.SentTo(Stranger).empty()) << "another chat is never answered";
    const std::string log = ReadFile(dir / "bot.log");
    EXPECT_NE(log.find(notify::TelegramCommands::ForeignChatText(Stranger)), std::string::npos)
        << log;
    EXPECT_EQ(log.find(notify::TelegramCommands::ForeignChatText(Stranger)),
              log.rfind(notify::TelegramCommands::ForeignChatText(Stranger)))
        << "said once";
    EXPECT_NE(log.find("Бот остановлен командой /stop из Telegram"), std::string::npos) << log;
    EXPECT_EQ(log.find(Token), std::string::npos) << "the token is in no line";
}

// A start the settings refuse is answered with why, as --start says it; the bot stays
// stopped.
TEST_F(SessionCommandsTest, AStartTheSettingsRefuseSaysWhy) {
    ReadCommands();
    WriteFile(settingsFile, "[Auth]\nType=1\nLogin=pilot\n[Options]\nMainPause=1\n");
    const std::string refused = AnswerTo("/start");
    EXPECT_EQ(refused.rfind("Бот не запущен: Сначала введите ваш логин и пароль!", 0), 0u)
        << refused;
    EXPECT_FALSE(bot->Session().Running());
    EXPECT_NE(AnswerTo("/status").find("Бот остановлен"), std::string::npos);
}

// The program ends and starts again: the commands it handled are not handled again, the
// new one is.
TEST_F(SessionCommandsTest, ARestartHandlesNoCommandAgain) {
    ReadCommands();
    const std::string started = AnswerTo("/start");
    EXPECT_EQ(FirstLine(started), "Бот запущен.") << started;
    EXPECT_EQ(AnswerTo("/stop"), "Бот остановлен.");
    const auto offsetFile = shell::SettingsFiles(settingsFile).TelegramOffset();
    EXPECT_EQ(ReadFile(offsetFile).rfind("offset=502\nbot=7000001\nsaved=", 0), 0u)
        << ReadFile(offsetFile);

    chat.commands.reset();
    const std::size_t sent = chat.telegram.SentCount();
    ReadCommands();
    const std::string status = AnswerTo("/status");
    EXPECT_NE(status.find("Бот остановлен"), std::string::npos) << status;
    EXPECT_EQ(chat.telegram.SentCount(), sent + 1) << "only the new command was answered";
    EXPECT_FALSE(bot->Session().Running()) << "the /start was not done again";
    const auto offsets = chat.telegram.Offsets();
    ASSERT_FALSE(offsets.empty());
    EXPECT_EQ(offsets.front(), 0) << "the first start asks from the first update";
    EXPECT_EQ(ReadFile(offsetFile).rfind("offset=503\n", 0), 0u) << ReadFile(offsetFile);
}

// The program's own wiring: a copy whose settings have Telegram on reads its owner's chat by
// itself, from its start, with nothing but the settings file to tell it.
TEST_F(SessionCommandsTest, ACopyWithTelegramOnInItsSettingsReadsItsOwnersChatByItself) {
    RestartWithTelegramOn(/* sayStops */ false);
    EXPECT_EQ(ReadFile(settingsFile).find("AAH-the-bots-secret-token"), std::string::npos)
        << "the token is stored protected";

    EXPECT_NE(AnswerTo("/status").find("Бот остановлен, вход через портал."), std::string::npos);
    const std::string started = AnswerTo("/start");
    EXPECT_EQ(FirstLine(started), "Бот запущен.") << started;
    EXPECT_TRUE(bot->Session().Running());
    chat.telegram.Say(Stranger, "/stop");
    EXPECT_EQ(AnswerTo("/stop"), "Бот остановлен.");
    EXPECT_FALSE(bot->Session().Running());
    EXPECT_EQ(chat.telegram.SentTo(Stranger).size(), 0u) << "another chat is never answered";
    EXPECT_EQ(ReadFile(dir / "bot.log").find("AAH-the-bots-secret-token"), std::string::npos);
}

// With "сообщать об остановке" ticked, a /stop is answered and said as a stop by the
// command, once: the cycle's own stop after it adds no second notice.
TEST_F(SessionCommandsTest, AStopByTheCommandIsNoticedAsSuch) {
    RestartWithTelegramOn(/* sayStops */ true);
    const std::string started = AnswerTo("/start");
    ASSERT_EQ(FirstLine(started), "Бот запущен.") << started;
    ASSERT_TRUE(QTest::qWaitFor([&] { return bot->Session().Cycle().Busy(); }, 20000));
    chat.telegram.Say(Owner, "/stop");
    const auto stopNotices = [&] {
        std::vector<std::string> notices;
        for (const auto& sent : chat.telegram.SentTo(Owner))
            if (sent.text.rfind("Бот остановлен", 0) == 0 && sent.text.find('\n') != sent.text.npos)
                notices.push_back(sent.text);
        return notices;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stopNotices().empty(); }, 20000));
    EXPECT_FALSE(bot->Session().Running());
    QTest::qWait(1000); // time for a second one to come, were it sent
    const auto notices = stopNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].rfind("Бот остановлен командой /stop из Telegram.\nАккаунт: pilot", 0), 0u)
        << notices[0];
}

// The window: /start and /stop do what its button does, and wait while a box is open over it.
struct WindowCommands : FormFixture {
    SimProcess sim;
    Chat chat;

    void SetUp() override {
        ASSERT_TRUE(sim.Start({"--player", QString("pilot:") + Password}));
        sim.Control("ready=6&waiting=7&awards=101");
        sites = {sim.GameUrl(), sim.PortalGameUrl(), sim.PortalUrl(), "Tarmaq Airport", "Playport"};
        SaveSettings(settings, protector);
        Open();
        form->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->EngineMade(); }, 20000));
    }
    void TearDown() override {
        if (HasFailure())
            std::printf("bot.log of the run:\n%s\n", ReadFile(dir / "bot.log").c_str());
        chat.commands.reset();
    }
};

// Asked from the chat, nobody may be at the screen: why the bot cannot start is the answer,
// and no box waits for someone to close it, holding the commands meanwhile.
TEST_F(WindowCommands, AStartTheSettingsRefuseIsAnsweredWithoutABox) {
    Ui().LoginEdit->clear();
    chat.Read(form->Session(), form->CommandSteering());
    EXPECT_EQ(chat.AnswerTo("/start"), "Бот не запущен: Сначала введите ваш логин и пароль!");
    EXPECT_FALSE(form->BotRunning());
    for (const auto& shown : boxes.Shown())
        ADD_FAILURE() << "a box of the window's: " << shown.text.toStdString();
    EXPECT_EQ(chat.AnswerTo("/status").find("(no answer)"), std::string::npos);
}

TEST_F(WindowCommands, StartAndStopAsTheButtonAndNotWhileABoxWaits) {
    chat.Read(form->Session(), form->CommandSteering());
    const std::string started = chat.AnswerTo("/start");
    EXPECT_EQ(FirstLine(started), "Бот запущен.") << started;
    ASSERT_TRUE(form->BotRunning());
    EXPECT_EQ(Ui().StartButton->text(), "Стоп");
    const std::string status = chat.AnswerTo("/status");
    EXPECT_NE(status.find("Бот работает, вход через портал."), std::string::npos) << status;

    // A box over the window waits for the person at the computer: no command runs.
    QMessageBox box(QMessageBox::Information, "Tarmaq Bot", "Нажмите кнопку 'Войти'",
                    QMessageBox::Ok, form.get());
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == &box; }, 5000));
    EXPECT_EQ(chat.AnswerTo("/stop"), notify::TelegramCommands::BoxWaitsText);
    EXPECT_EQ(chat.AnswerTo("/status"), notify::TelegramCommands::BoxWaitsText);
    EXPECT_TRUE(form->BotRunning());

    box.button(QMessageBox::Ok)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QApplication::activeModalWidget(); }, 5000));
    EXPECT_EQ(chat.AnswerTo("/stop"), "Бот остановлен.");
    EXPECT_FALSE(form->BotRunning());
    EXPECT_EQ(Ui().StartButton->text(), "Старт");
    EXPECT_NE(chat.AnswerTo("/status").find("Бот остановлен, вход через портал."),
              std::string::npos);
    for (const auto& shown : boxes.Shown())
        ADD_FAILURE() << "a box of the window's: " << shown.text.toStdString();
}

} // namespace
