// The way in as a new player meets it: a login changed between two starts is the one used,
// never the session of the one before.
// The window, the browser, the simulator and the timer periods are the real ones.
#include "EndToEnd.h"

using namespace tarmaq;
using namespace tarmaq::test;

namespace {

const QString Refused = "Неверный логин или пароль. Бот остановлен.";

struct WayIn : EndToEnd {
    // The requests the simulator had from one of its sites.
    std::size_t RequestsTo(const std::string& site) {
        return Occurrences(sim.State(), "\"host\":\"" + site + "\"");
    }
};

} // namespace

// A portal cycle as one player, "Стоп", a login and password the portal refuses, "Старт":
// refused as in a fresh program. Before, the portal's cookie of the first player still led
// into the game, and the bot worked that player's airport under the new name.
TEST_F(WayIn, AChangedLoginIsRefusedAndNeverUsesTheSessionBefore) {
    StartBot(1);
    ASSERT_TRUE(WaitForFigure("profit_collected", 6, 60000)) << sim.State();
    Ui().StartButton->click(); // "Стоп"
    ASSERT_FALSE(form->BotRunning());
    QTest::qWait(1000);
    const std::string before = sim.State();
    const std::size_t gameRequests = RequestsTo("portal-game");

    Ui().LoginEdit->setText("nobody");
    Ui().PassEdit->setText("wrongpw1");
    Ui().PageControl->setCurrentWidget(Ui().SettingsPage);
    Ui().StartButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusWhole() == Refused; }, 60000))
        << StatusWhole().toStdString() << "\n"
        << sim.State();
    EXPECT_FALSE(form->BotRunning());
    EXPECT_EQ(Occurrences(sim.State(), "/mysite/?name=nobody"), 2u) << "refused, then once more";
    EXPECT_EQ(RequestsTo("portal-game"), gameRequests) << "the game was never entered\n"
                                                       << sim.State();
    for (const char* figure :
         {"profit_collected", "transits_accepted", "transits_sent", "keys_found"})
        EXPECT_EQ(JsonNumber(sim.State(), figure), JsonNumber(before, figure)) << figure;
}
