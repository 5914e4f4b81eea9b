// Two accounts in one program against the simulator: the real windows, browsers and icon,
// one account on the portal's way and one on the game site's, each with its own bot.
#include "AccountWindows.h"

#include "EndToEnd.h"

#include <QComboBox>

using namespace tarmaq;
using namespace tarmaq::test;

namespace {

const QString Refused = "Неверный логин или пароль. Бот остановлен.";

// A player's own figure in the simulator's state.
long PlayerFigure(const std::string& state, const std::string& login, const char* name) {
    const auto at = state.find("\"" + login + "\":{\"firms_ready\"");
    return at == std::string::npos ? -1 : JsonNumber(state.substr(at), name);
}

struct Accounts : ::testing::Test {
    TempDir dir;
    platform::SodiumProtector protector{dir / "keys" / "password.key", "machine"};
    platform::MemoryHive hive;
    ScriptedMessageBoxes boxes;
    SimProcess sim;
    app::SiteAddresses sites;
    std::unique_ptr<app::AccountWindows> windows;

    void SetUp() override {
        hive.AddKey(u"S-1-5-18");
        hive.AddKey(u"S-1-5-21-1-2-3-1001" + SoundPath, u"click.wav");
        hive.SetCurrentUser(u"S-1-5-21-1-2-3-1001");
        ASSERT_TRUE(sim.Start({"--player", QString("pilot:") + Password, "--player",
                               "navigator:w1nd", "--time-scale", QString::number(E2eTimeScale)}));
        sites = {sim.GameUrl(), sim.PortalGameUrl(), sim.PortalUrl(), "Tarmaq Airport", "Playport"};
        for (const char* player : {"pilot", "navigator"})
            sim.Control(std::string("player=") + player + "&ready=6&waiting=7&awards=101");
    }
    void TearDown() override {
        if (HasFailure())
            for (const char* log : {"navigator.log", "pilot.log"})
                std::printf("%s:\n%s\n", log, ReadFile(dir / log).c_str());
        windows.reset();
    }
    void Save(const char* name, int type, const char* login, const char* password) {
        shell::SettingsValues values;
        values.type = type;
        values.login = login;
        values.pass = password;
        values.services = values.transits = "1";
        values.mainPause = "1";
        shell::SaveSettings(dir / (std::string(name) + ".ini"), values, protector);
    }
    app::TForm1& Form(std::size_t account) { return windows->Form(account); }
    Ui::TForm1& Ui(std::size_t account) { return Form(account).Controls(); }
    void Choose(std::size_t account) {
        emit Form(windows->Shown()).AccountChooser()->activated(int(account));
        ASSERT_EQ(windows->Shown(), account);
    }
    void PressStart(std::size_t account) {
        Ui(account).PageControl->setCurrentWidget(Ui(account).SettingsPage);
        Ui(account).StartButton->click();
    }
};

} // namespace

// Both accounts cycle side by side; the chooser shows each one's values and "Старт"/"Стоп"
// act on the one chosen; a login the portal refuses stops that account's bot only; the one
// icon's menu and hint tell each account's state.
TEST_F(Accounts, TwoAccountsCycleAndEachIsSteeredOnItsOwn) {
    Save("navigator", 0, "navigator", "w1nd");
    Save("pilot", 1, "pilot", Password);
    windows = std::make_unique<app::AccountWindows>(
        app::AccountsEnvironment{boxes,
                                 [this](const std::filesystem::path& file) {
                                     return app::SessionEnvironment{
                                         file, &protector, &hive, sites, {}, {}, E2eTimeScale};
                                 },
                                 {},
                                 {},
                                 {},
                                 {}},
        std::vector<std::filesystem::path>{dir / "navigator.ini", dir / "pilot.ini"},
        /* shown */ 1);
    const std::size_t navigator = 0, pilot = 1;
    Form(pilot).show();
    EXPECT_EQ(Ui(pilot).LoginEdit->text(), "pilot");
    PressStart(pilot);
    ASSERT_TRUE(Form(pilot).BotRunning());
    EXPECT_FALSE(Form(navigator).BotRunning());

    // The game site's account: its own values, its own Start, its own "Войти".
    Choose(navigator);
    EXPECT_TRUE(Form(navigator).isVisible());
    EXPECT_FALSE(Form(pilot).isVisible());
    EXPECT_EQ(Ui(navigator).LoginEdit->text(), "navigator");
    EXPECT_TRUE(Form(navigator).AuthButtons().button(0)->isChecked());
    PressStart(navigator);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Shown().empty(); }, 20000));
    EXPECT_EQ(boxes.Shown().back().text,
              "Для входа в игру, нажмите кнопку 'Войти' на странице игры.");
    EXPECT_EQ(windows->Shown(), navigator) << "the window is on the account that asks";
    Ui(navigator).Web->page()->runJavaScript("document.getElementById('enter').click();");

    // Both through a whole cycle, each on its own player of the game.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto state = sim.State();
            return PlayerFigure(state, "pilot", "transits_sent") >= 7 &&
                   PlayerFigure(state, "navigator", "transits_sent") >= 7;
        },
        Within(150000)))
        << sim.State();
    const auto state = sim.State();
    for (const char* player : {"pilot", "navigator"}) {
        SCOPED_TRACE(player);
        EXPECT_EQ(PlayerFigure(state, player, "profit_collected"), 6);
        EXPECT_EQ(PlayerFigure(state, player, "keys_found"), 2);
    }
    auto& tray = windows->Tray();
    ASSERT_EQ(tray.AccountCount(), 2);
    for (std::size_t account : {navigator, pilot})
        EXPECT_EQ(tray.AccountBotAction(int(account))->text(), "Остановить");
    const QString hint = tray.Hint();
    EXPECT_TRUE(hint.contains("navigator: ")) << hint.toStdString();
    EXPECT_TRUE(hint.contains("pilot: ")) << hint.toStdString();
    EXPECT_FALSE(hint.contains("остановлен")) << hint.toStdString();

    // "Стоп" on the pilot's window stops the pilot's bot only; a password the portal refuses
    // stops it again, and the navigator's bot goes on all the while.
    Choose(pilot);
    Ui(pilot).StartButton->click();
    EXPECT_FALSE(Form(pilot).BotRunning());
    EXPECT_TRUE(Form(navigator).BotRunning());
    EXPECT_TRUE(tray.Hint().contains("pilot: остановлен")) << tray.Hint().toStdString();
    Ui(pilot).PassEdit->setText("wrong password");
    PressStart(pilot);
    ASSERT_TRUE(Form(pilot).BotRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form(pilot).StatusPanel(0).toolTip() == Refused; },
                                Within(60000)))
        << Form(pilot).StatusPanel(0).toolTip().toStdString();
    EXPECT_FALSE(Form(pilot).BotRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Shown().back().text == Refused; }, 5000));
    EXPECT_TRUE(Form(navigator).BotRunning());
    EXPECT_TRUE(Form(navigator).Session().MainTimer().Enabled());
    EXPECT_NE(Form(navigator).StatusPanel(0).toolTip(), Refused);
    EXPECT_EQ(tray.AccountBotAction(int(pilot))->text(), "Запустить");
    EXPECT_EQ(tray.AccountBotAction(int(navigator))->text(), "Остановить");
    EXPECT_EQ(ReadFile(dir / "navigator.log").find("Неверный логин"), std::string::npos);
    Form(navigator).StopBot(notify::StopBy::Button);
}
