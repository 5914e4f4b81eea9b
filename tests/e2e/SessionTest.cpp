// A bot with no window at all: a session on a browser view that is never shown, its
// settings from the settings file, against the simulator with the timer periods compressed.
// What the window's end-to-end runs see on the screen, the session's listeners hear here.
#include "BotSession.h"
#include "Compressed.h"
#include "Journal.h"
#include "Protect.h"
#include "Registry.h"
#include "Settings.h"
#include "SimProcess.h"
#include "TempDir.h"
#include "Utf8.h"
#include "WebEngineSetup.h"

#include <QApplication>
#include <QSignalSpy>
#include <QWebEngineView>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace tarmaq;
using namespace tarmaq::test;

namespace {

const char* const Password = "p&ss word";

// What the bot says and does, as a view without a screen would keep it.
struct Heard : bot::BotListener {
    std::vector<std::u16string> statuses;
    std::vector<std::u16string> keys;
    std::vector<std::string> errors;
    int transitWaits = 0;
    int stops = 0;

    void StatusSaid(const bot::Status& status) override {
        statuses.push_back(bot::StatusText(status));
    }
    void KeysCounted(const std::u16string& text) override { keys.push_back(text); }
    void ErrorShown(const std::string& utf8Message) override { errors.push_back(utf8Message); }
    void ErrorReported(const std::string& utf8Message) override { errors.push_back(utf8Message); }
    void TransitWaitArmed() override { ++transitWaits; }
    void Stopped() override { ++stops; }

    std::string LastStatus() const {
        return statuses.empty() ? "(none)" : text::Utf16ToUtf8(statuses.back());
    }
};

std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++n;
    return n;
}

struct SessionWithoutAWindow : ::testing::Test {
    SimProcess sim;
    TempDir dir;
    std::filesystem::path settingsFile = dir / "settings.ini";
    platform::SodiumProtector protector{dir / "keys" / "password.key", "machine"};
    platform::MemoryHive hive;
    // The bot's browser: a view that is made and never shown, and the bridge on it that
    // the window would make.
    QWebEngineView view;
    QObject bridgeOwner;
    browser::Bridge* bridge = nullptr;
    bot::HeldSettings settings;
    Heard heard;
    std::unique_ptr<app::BotSession> session;

    void SetUp() override {
        ASSERT_TRUE(sim.Start({"--player", QString("pilot:") + Password, "--time-scale",
                               QString::number(E2eTimeScale)}));
        // A full cycle: 6 firms with profit, 7 aircraft waiting, awards: key, bonus, key.
        sim.Control("ready=6&waiting=7&awards=101");

        // The portal way, thresholds 5, a pause of 1 minute: as a player saved them.
        WriteFile(
            settingsFile,
            "[Auth]\nType=1\nLogin=pilot\nPass=" + platform::ProtectPassword(protector, Password) +
                "\n[Options]\nGetMoney=1\nServices=5\nGetTransit=1\nTransits=5\nMainPause=1\n");
        hive.AddKey(u"S-1-5-18");
        hive.AddKey(
            u"S-1-5-21-1-2-3-1001\\AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current",
            u"click.wav");
        hive.SetCurrentUser(u"S-1-5-21-1-2-3-1001");

        bridge =
            &browser::MakeBridge(view, bridgeOwner, [](const std::u16string&) { return false; });
        app::SiteAddresses sites{sim.GameUrl(), sim.PortalGameUrl(), sim.PortalUrl(),
                                 "Tarmaq Airport", "Playport"};
        session = std::make_unique<app::BotSession>(
            app::SessionEnvironment{settingsFile, &protector, &hive, sites, {}, {}, E2eTimeScale},
            *bridge, settings);
        session->AddListener(heard);
    }

    void TearDown() override {
        if (HasFailure())
            std::printf("bot.log of the run:\n%s\n", ReadFile(dir / "bot.log").c_str());
        // The session lets go of the bridge before the bridge and its view go.
        session.reset();
    }

    // The settings as the file has them, the journal, then the Start on them.
    void StartFromTheFile() {
        const auto loaded = session->LoadSettings();
        ASSERT_FALSE(session->SettingsUnread());
        ASSERT_EQ(loaded.said, "Настройки успешно загружены.");
        ASSERT_EQ(loaded.values.type, 1);
        ASSERT_EQ(loaded.values.login, "pilot");
        ASSERT_TRUE(loaded.values.pass == Password)
            << "the password did not come back from the file";
        settings.Set(shell::BotSettingsOf(loaded.values));
        session->KeepJournal();
        ASSERT_TRUE(session->Journal() && session->Journal()->Open());
        session->Start(loaded.values);
        ASSERT_TRUE(session->Running());
        ASSERT_EQ(session->MainTimer().Interval(), 2u * 60000u);
        ASSERT_TRUE(session->MainTimer().Ticking());
    }

    bool WaitForFigure(const char* name, long value, int timeoutMs) {
        return QTest::qWaitFor([&] { return JsonNumber(sim.State(), name) >= value; }, timeoutMs);
    }

    // The journal's cycles, once what the bot has said so far is written (the journal writes
    // on a thread of its own).
    std::vector<journal::CycleRow> JournalCycles() {
        session->Journal()->Flush();
        const journal::Journal journal(session->JournalFile(), journal::Journal::Mode::Read);
        return journal.Cycles(0, 10);
    }

    // No window of any kind was shown: the view stayed hidden, and nothing else came up.
    void ExpectNothingShown() {
        EXPECT_FALSE(view.isVisible());
        for (QWidget* widget : QApplication::topLevelWidgets())
            EXPECT_FALSE(widget->isVisible()) << widget->metaObject()->className();
    }
};

} // namespace

TEST_F(SessionWithoutAWindow, PortalWayFullCycle) {
    QSignalSpy running(session.get(), &app::BotSession::RunningChanged);
    StartFromTheFile();
    ASSERT_EQ(running.count(), 1);
    EXPECT_TRUE(running.at(0).at(0).toBool());

    // Login form, profile address, game entry, then the game's runways page.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return sim.State().find("\"portal-game\",\"path\":\"/runways\"") != std::string::npos;
        },
        20000))
        << sim.State();
    auto state = sim.State();
    EXPECT_NE(state.find("/mysite/?name=pilot&password=***"), std::string::npos);
    EXPECT_NE(state.find("/app/?r=app/enter&enter=90"), std::string::npos);

    ASSERT_TRUE(WaitForFigure("transits_sent", 7, Within(100000))) << sim.State();
    state = sim.State();
    EXPECT_EQ(JsonNumber(state, "profit_collected"), 6);
    EXPECT_EQ(JsonNumber(state, "transits_accepted"), 7);
    EXPECT_EQ(JsonNumber(state, "keys_found"), 2);
    // Accepting took three pages (5 + 2, then none left): two accept links.
    EXPECT_EQ(Occurrences(state, "/dispatcher?action=allow"), 2u);
    QTest::qWait(1500); // the send link's page: nothing more happens
    EXPECT_EQ(heard.LastStatus(), "Отправляем самолеты...");
    ASSERT_FALSE(heard.keys.empty());
    EXPECT_EQ(text::Utf16ToUtf8(heard.keys.back()), "Найдено ключей: 2");
    EXPECT_EQ(heard.transitWaits, 1);
    EXPECT_FALSE(session->TransitTimer().Enabled());
    EXPECT_TRUE(session->MainTimer().Ticking()) << "the bot waits for its next cycle";
    EXPECT_TRUE(session->BetweenCycles());
    EXPECT_TRUE(session->NextCycleText().startsWith("Следующий цикл в "))
        << session->NextCycleText().toStdString();
    EXPECT_TRUE(heard.errors.empty()) << heard.errors.front();

    // The journal has the cycle under way with its figures, in the file as the session holds it.
    ASSERT_TRUE(session->Journal()->Current());
    const journal::CycleRow current = *session->Journal()->Current();
    EXPECT_EQ(current.way, "portal");
    EXPECT_EQ(current.outcome, journal::Outcome::UnderWay);
    EXPECT_EQ(current.firmsReady, 6);
    EXPECT_TRUE(current.profitCollected);
    EXPECT_EQ(current.transitsWaiting, 7);
    EXPECT_EQ(current.accepts, 2);
    EXPECT_EQ(current.aircraftAccepted, JsonNumber(state, "transits_accepted"));
    EXPECT_EQ(current.rewards, JsonNumber(state, "reward"));
    EXPECT_EQ(current.awards, JsonNumber(state, "award"));
    EXPECT_EQ(current.keys, 2);
    EXPECT_TRUE(current.sent);
    EXPECT_EQ(current.failedLoads, 0);
    EXPECT_EQ(current.relogins, 0);
    const auto cycles = JournalCycles();
    ASSERT_EQ(cycles.size(), 1u);
    EXPECT_EQ(cycles[0], current);

    // bot.log beside the settings file has what the bot said, and never the password.
    const auto log = ReadFile(dir / "bot.log");
    for (const char* line :
         {"status Начинаем авторизацию...", "status Проверяем наличие прибыли сервиса...",
          "status Собираем прибыль...", "status Отправляем самолеты...", "key Найдено ключей: 2",
          "note Цикл начат по кнопке \"Старт\""})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_EQ(log.find("p&ss"), std::string::npos);
    EXPECT_EQ(log.find("p%26ss"), std::string::npos);
    EXPECT_EQ(ReadFile(settingsFile).find("p&ss"), std::string::npos)
        << "the Start saved the password in clear";
    EXPECT_EQ(running.count(), 1) << "the bot runs on";
    ExpectNothingShown();
}

// A stop in the middle of a cycle, while the transit wait runs: no timer, no phase, no page
// of the bot's afterwards, and the journal ends the cycle as stopped.
TEST_F(SessionWithoutAWindow, StopStopsEverything) {
    StartFromTheFile();
    // All 7 accepted (the wait began at the first accept), and the last dispatcher page in.
    ASSERT_TRUE(WaitForFigure("transits_accepted", 7, Within(60000))) << sim.State();
    QTest::qWait(1500); // the page after the last accept: the bot only waits now
    ASSERT_EQ(heard.transitWaits, 1);
    ASSERT_TRUE(session->TransitTimer().Enabled());
    ASSERT_FALSE(session->Cycle().Busy());

    QSignalSpy running(session.get(), &app::BotSession::RunningChanged);
    QSignalSpy nextCycle(session.get(), &app::BotSession::NextCycleChanged);
    session->Stop(tarmaq::notify::StopBy::Button);
    ASSERT_EQ(running.count(), 1);
    EXPECT_FALSE(running.at(0).at(0).toBool());
    EXPECT_GE(nextCycle.count(), 1);
    EXPECT_FALSE(session->Running());
    EXPECT_EQ(heard.LastStatus(), "Бот остановлен.");
    EXPECT_EQ(heard.stops, 1);
    EXPECT_FALSE(session->MainTimer().Enabled());
    EXPECT_FALSE(session->MainTimer().Ticking());
    EXPECT_FALSE(session->TransitTimer().Enabled());
    EXPECT_FALSE(session->TransitTimer().Ticking());
    EXPECT_FALSE(session->RetryTimer().isActive());
    EXPECT_FALSE(session->Cycle().Busy());
    EXPECT_EQ(session->NextCycleText(), QString());

    // The journal ends the cycle as stopped: its transit work was not done.
    EXPECT_FALSE(session->Journal()->Current());
    const auto cycles = JournalCycles();
    ASSERT_EQ(cycles.size(), 1u);
    EXPECT_EQ(cycles[0].outcome, journal::Outcome::Stopped);
    EXPECT_TRUE(cycles[0].ended);
    EXPECT_TRUE(cycles[0].profitCollected);
    EXPECT_FALSE(cycles[0].sent);

    // Past the transit wait the bot would have taken the reward: the game hears nothing more.
    const auto requests = Occurrences(sim.State(), "\"path\"");
    QTest::qWait(Compressed(int(session->TransitTimer().Interval())) + 5000);
    const auto state = sim.State();
    EXPECT_EQ(Occurrences(state, "\"path\""), requests) << state;
    EXPECT_LT(JsonNumber(state, "reward"), 1) << "a reward was taken";
    EXPECT_EQ(JsonNumber(state, "transits_sent"), 0);
    EXPECT_EQ(heard.statuses.back(), u"Бот остановлен.") << heard.LastStatus();
    EXPECT_EQ(running.count(), 1);
    EXPECT_TRUE(heard.errors.empty()) << heard.errors.front();
    EXPECT_NE(ReadFile(dir / "bot.log").find("status Бот остановлен."), std::string::npos);
    ExpectNothingShown();
}
