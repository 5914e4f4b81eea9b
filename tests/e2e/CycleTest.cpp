// The whole program: the real window, the real browser and the simulator, with the bot's
// timer periods (a pause of 1 minute gives a 2-minute main period; the transit wait is
// 40 s) compressed. Each cycle is checked on the simulator's own state, not only on status
// texts.
#include "EndToEnd.h"

using namespace tarmaq;
using namespace tarmaq::test;

TEST_F(EndToEnd, PortalWayFullCycleThenTheNextOne) {
    StartBot(1);
    // Login form, profile address, game entry, then the game's runways page.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return sim.State().find("\"portal-game\",\"path\":\"/runways\"") != std::string::npos;
        },
        20000))
        << sim.State();
    const auto state = sim.State();
    EXPECT_NE(state.find("/mysite/?name=pilot&password=***"), std::string::npos);
    EXPECT_NE(state.find("/app/?r=app/enter&enter=90"), std::string::npos);
    ExpectFirstCycle();
    ExpectSecondCycleFromTheMainTimer();
    ExpectTheJournalAgreesWithTheGame(2);
    ExpectTheWindowAgreesWithTheGame();
    ExpectNoErrorAndNoSecretInTheLog();
}

TEST_F(EndToEnd, GameSiteWayUserPressesEnterThenFullCycle) {
    StartBot(0);
    // The form is filled and the user is asked to press the page's button.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Shown().empty(); }, 20000));
    EXPECT_EQ(boxes.Shown()[0].text, "Для входа в игру, нажмите кнопку 'Войти' на странице игры.");
    EXPECT_EQ(boxes.Shown()[0].icon, MessageBoxes::Icon::Information);
    EXPECT_EQ(form->StatusPanel(0).text(), "Авторизуемся в игре...");
    EXPECT_EQ(form->Session().Cycle().State().ServicePhase, 1);
    EXPECT_EQ(form->Session().Cycle().State().Step, 1);
    EXPECT_EQ(JsonNumber(sim.State(), "sessions"), 0) << "the bot does not send the form itself";

    // The user presses "Войти" on the game's page.
    Ui().Web->page()->runJavaScript("document.getElementById('enter').click();");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sim.State().find("\"game\",\"path\":\"/service\"") != std::string::npos; },
        20000))
        << sim.State();
    ExpectFirstCycle();
    ExpectSecondCycleFromTheMainTimer();
    ExpectNoErrorAndNoSecretInTheLog();
}
