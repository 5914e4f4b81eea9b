// The way in as a new player meets it: a login changed between two starts is the one used,
// never the session of the one before; on the game's own site a form the player left is
// asked about again, never emptied; and what the program reports is the way in under way.
// The window, the browser and the simulator are the real ones, the timer periods the real
// ones compressed.
#include "EndToEnd.h"

#include "BotCycle.h"
#include "Journal.h"
#include "StatusReport.h"

#include <QJsonObject>

using namespace tarmaq;
using namespace tarmaq::test;

namespace {

const QString Refused = "Неверный логин или пароль. Бот остановлен.";
const QString AskForEnter = "Для входа в игру, нажмите кнопку 'Войти' на странице игры.";

struct WayIn : EndToEnd {
    std::vector<journal::CycleRow> Cycles() {
        WaitForTheJournal();
        const journal::Journal journal(dir / "journal.db", journal::Journal::Mode::Read);
        return journal.Cycles(0, 100); // newest first
    }
    // The requests the simulator had from one of its sites.
    std::size_t RequestsTo(const std::string& site) {
        return Occurrences(sim.State(), "\"host\":\"" + site + "\"");
    }
    void PressEnterOnThePage() {
        Ui().Web->page()->runJavaScript("document.getElementById('enter').click();");
    }
    QString WaitingText() const {
        return QString::fromStdU16String(std::u16string(bot::BotCycle::WaitingForEnterText));
    }
};

} // namespace

// A portal cycle as one player, "Стоп", a login and password the portal refuses, "Старт":
// refused as in a fresh program. Before, the portal's cookie of the first player still led
// into the game, and the bot worked that player's airport under the new name.
TEST_F(WayIn, AChangedLoginIsRefusedAndNeverUsesTheSessionBefore) {
    StartBot(1);
    // Stopped in the transit wait, the page at rest on the accept's answer.
    ASSERT_TRUE(WaitForFigure("transits_accepted", 7, Within(60000))) << sim.State();
    QTest::qWait(2000);
    Ui().StartButton->click(); // "Стоп"
    ASSERT_FALSE(form->BotRunning());
    QTest::qWait(1000);
    const std::string before = sim.State();
    const std::size_t gameRequests = RequestsTo("portal-game");

    Ui().LoginEdit->setText("nobody");
    Ui().PassEdit->setText("wrongpw1");
    Ui().PageControl->setCurrentWidget(Ui().SettingsPage);
    Ui().StartButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusWhole() == Refused; }, Within(60000)))
        << StatusWhole().toStdString() << "\n"
        << sim.State();
    EXPECT_FALSE(form->BotRunning());
    EXPECT_EQ(Log().find("не загрузилась"), std::string::npos) << "every page of the way in loaded";
    EXPECT_EQ(Occurrences(sim.State(), "/mysite/?name=nobody"), 2u) << "refused, then once more";
    EXPECT_EQ(RequestsTo("portal-game"), gameRequests) << "the game was never entered\n"
                                                       << sim.State();
    for (const char* figure :
         {"profit_collected", "transits_accepted", "transits_sent", "keys_found"})
        EXPECT_EQ(JsonNumber(sim.State(), figure), JsonNumber(before, figure)) << figure;
}

// The player closed the box and did not press "Войти". The next main tick leaves the form
// on the page and asks again (the box, the message beside the icon, the status line),
// and the journal's cycle says it waited; "Войти" then lets the bot work at once.
TEST_F(WayIn, AFormThePlayerLeftIsAskedAboutAgainAndNeverEmptied) {
    StartBot(0, /* pause */ 0); // a main period of one minute
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Shown().empty(); }, 20000));
    const std::size_t loginLoads = Occurrences(sim.State(), "\"path\":\"/login\"");
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Shown().size() >= 2; }, Within(75000))) << Log();
    EXPECT_EQ(boxes.Shown().back().text, AskForEnter);
    EXPECT_EQ(StatusWhole(), WaitingText());
    EXPECT_EQ(trayMessages.count(AskForEnter), 2);
    EXPECT_EQ(Occurrences(sim.State(), "\"path\":\"/login\""), loginLoads)
        << "the page was not loaded again";
    EXPECT_EQ(Occurrences(sim.State(), "\"path\":\"/runways\""), 0u);
    const QJsonObject status = form->Session().Status().Json(true);
    EXPECT_TRUE(status.value("waiting_login").toBool());
    EXPECT_TRUE(app::StatusReport::PlainText(status).contains("Ждем входа: форма игры заполнена"));
    const auto rows = Cycles();
    ASSERT_GE(rows.size(), 1u);
    EXPECT_EQ(rows.back().outcome, journal::Outcome::WaitingLogin) << "the Start's cycle waited";

    // The form is still filled: "Войти" goes in.
    PressEnterOnThePage();
    ASSERT_TRUE(WaitForFigure("profit_collected", 6, Within(30000))) << sim.State();
    EXPECT_FALSE(form->Session().Status().Json(true).value("waiting_login").toBool());
}

// While the bot works on the game's site, "Через Playport" is clicked on "Авторизация":
// the bot goes on with the game's site, and so do --status, its JSON and the journal.
TEST_F(WayIn, TheReportsNameTheWayInUnderWayNotTheButtonClickedSince) {
    StartBot(0, /* pause */ 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Shown().empty(); }, 20000));
    PressEnterOnThePage();
    ASSERT_TRUE(WaitForFigure("profit_collected", 6, Within(30000))) << sim.State();
    form->AuthButtons().button(1)->click();
    ASSERT_TRUE(form->AuthButtons().button(1)->isChecked());

    // The next main tick's cycle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Cycles().size() >= 2; }, Within(75000))) << Log();
    const QJsonObject status = form->Session().Status().Json(true);
    EXPECT_EQ(status.value("way").toString(), "game");
    EXPECT_TRUE(
        app::StatusReport::PlainText(status).startsWith("Бот работает, вход через сайт игры."))
        << app::StatusReport::PlainText(status).toStdString();
    for (const auto& row : Cycles())
        EXPECT_EQ(row.way, "game") << row.id;
    EXPECT_EQ(RequestsTo("portal"), 0u) << "the bot went on with the game's site";
    EXPECT_TRUE(form->Tray().Icon()->toolTip().startsWith("Tarmaq Bot\npilot\n"))
        << form->Tray().Icon()->toolTip().toStdString();
}
