// The program left alone with a game site that misbehaves: failed and dropped pages, a
// page that opens dialogs, a render process that ends, a session that the game ends. The
// window, the browser and the simulator are the real ones, the timer periods the real ones
// compressed.
#include "EndToEnd.h"

#include <QElapsedTimer>

#include <csignal>

using namespace tarmaq;
using namespace tarmaq::test;

namespace {

struct Unattended : EndToEnd {
    void ExpectNoErrorBox() {
        for (const auto& box : boxes.Shown())
            EXPECT_NE(box.icon, MessageBoxes::Icon::Stop) << box.text.toStdString();
    }
};

} // namespace

TEST_F(Unattended, FailedPagesADialogAndAnEndedRendererInOneCycle) {
    // The dispatcher page answers 503, then drops the connection, then comes with dialogs.
    sim.Control("next_faults=503,drop,alert&next_faults_path=/dispatcher");
    QElapsedTimer sinceStart;
    sinceStart.start();
    StartBot(1, /* pause */ 2); // room for a slow machine

    // The render process ends while the reward page loads.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sim.State().find("/runways?action=reward") != std::string::npos; },
        Within(100000)))
        << sim.State();
    const auto pid = Ui().Web->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGKILL);
    EXPECT_EQ(Occurrences(sim.State(), "/registration/?r=reg/loginform"), 1u)
        << "one request at Start";

    ASSERT_TRUE(WaitForFigure("transits_sent", 7, Within(60000))) << sim.State();
    EXPECT_LT(sinceStart.elapsed(), Compressed(180000)) << "within the first main period";
    const auto state = sim.State();
    EXPECT_EQ(JsonNumber(state, "profit_collected"), 6);
    EXPECT_EQ(JsonNumber(state, "transits_accepted"), 7);
    ExpectNoErrorBox();
    const auto log = Log();
    EXPECT_NE(log.find("status Повтор через 5 с (ошибка сервера 503)"), std::string::npos);
    EXPECT_NE(log.find("status Повтор через 20 с (нет связи с сервером)"), std::string::npos);
    EXPECT_NE(
        log.find("note Страница показала сообщение «Внимание: на сервере идут работы.»: закрыто"),
        std::string::npos);
    EXPECT_NE(log.find("note Процесс страницы"), std::string::npos);
    EXPECT_NE(log.find("status Повтор через 5 с (процесс страницы завершился)"), std::string::npos);
    ExpectNoFileHoldsThePassword();
}

TEST_F(Unattended, PortalSessionEndsMidCycleAndTheBotLogsInByItself) {
    // The profit is collected; then the game ends the session as the dispatcher page loads.
    sim.Control("next_faults=expire&next_faults_path=/dispatcher");
    QElapsedTimer sinceStart;
    sinceStart.start();
    StartBot(1, /* pause */ 2); // room for a slow machine
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Occurrences(sim.State(), "/mysite/?name=pilot") >= 2; }, Within(60000)))
        << "logged in again by itself: " << sim.State();
    // The cycle goes on from the service check and completes in the same main period.
    ASSERT_TRUE(WaitForFigure("transits_sent", 7, Within(100000))) << sim.State();
    EXPECT_LT(sinceStart.elapsed(), Compressed(180000)) << "within the first main period";
    const auto state = sim.State();
    EXPECT_EQ(JsonNumber(state, "profit_collected"), 6);
    EXPECT_EQ(JsonNumber(state, "keys_found"), 2);
    EXPECT_EQ(form->StatusPanel(1).text(), "Найдено ключей: 2");
    EXPECT_NE(Log().find("status Сессия завершена, авторизуемся заново..."), std::string::npos);
    ExpectNoErrorBox();
    ExpectNoFileHoldsThePassword();
}

TEST_F(Unattended, GameSiteSessionEndsMidCycleAndTheUserPressesEnterAgain) {
    StartBot(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Shown().size() == 1; }, 20000));
    EXPECT_EQ(Occurrences(sim.State(), "\"path\":\"/login\""), 1u) << "one request at Start";
    Ui().Web->page()->runJavaScript("document.getElementById('enter').click();");

    // Logged out after the first accept: the next page is the login page.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sim.State().find("/dispatcher?action=allow") != std::string::npos; }, 30000))
        << sim.State();
    sim.Control("logout=1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Shown().size() == 2; }, Within(60000)))
        << "the form filled again and the user asked for the button";
    EXPECT_EQ(boxes.Shown()[1].text, "Для входа в игру, нажмите кнопку 'Войти' на странице игры.");
    EXPECT_EQ(Status(), "Авторизуемся в игре...");
    sim.Control("waiting=6");
    Ui().Web->page()->runJavaScript("document.getElementById('enter').click();");

    ASSERT_TRUE(WaitForFigure("transits_sent", 6, Within(100000))) << sim.State();
    EXPECT_EQ(form->StatusPanel(0).text(), "Отправляем самолеты...");
    EXPECT_NE(Log().find("status Сессия завершена, авторизуемся заново..."), std::string::npos);
    ExpectNoErrorBox();
}
