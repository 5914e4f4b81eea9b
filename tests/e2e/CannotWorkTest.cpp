// The program tells when it cannot work, instead of looking busy: a password the game
// refuses, a game that changed its pages, a login the user must see. The window, the
// browser and the simulator are the real ones, the timer periods the real ones compressed.
#include "EndToEnd.h"

#include "Journal.h"

#include <QTabWidget>

using namespace tarmaq;
using namespace tarmaq::test;

namespace {

const QString Refused = "Неверный логин или пароль. Бот остановлен.";

struct CannotWork : EndToEnd {
    // The journal's events, newest first, as "kind text", once what the bot has said so far
    // is written.
    std::vector<std::string> Events() {
        WaitForTheJournal();
        const journal::Journal journal(dir / "journal.db", journal::Journal::Mode::Read);
        std::vector<std::string> events;
        for (const auto& e : journal.Events(100))
            events.push_back(std::string(journal::EventKindName(e.kind)) + " " + e.text);
        return events;
    }
    bool HasEvent(const std::string& start) {
        for (const auto& e : Events())
            if (e.rfind(start, 0) == 0)
                return true;
        return false;
    }
    std::vector<std::filesystem::path> PageCopies() {
        std::vector<std::filesystem::path> copies;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "pages", ec))
            copies.push_back(entry.path());
        return copies;
    }
    int TrayMessages(const QString& text) { return int(trayMessages.count(text)); }
};

} // namespace

TEST_F(CannotWork, AWrongPasswordOnThePortalStopsTheBotAfterOneMoreTry) {
    StartBot(1, 1, "wrong password");
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusWhole() == Refused; }, Within(60000)))
        << StatusWhole().toStdString();
    EXPECT_FALSE(form->BotRunning());
    EXPECT_EQ(Ui().StartButton->text(), "Старт");
    EXPECT_FALSE(form->Session().MainTimer().Enabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Shown().empty(); }, 5000));
    EXPECT_EQ(boxes.Shown().back().text, Refused);
    EXPECT_EQ(boxes.Shown().back().icon, MessageBoxes::Icon::Stop);
    EXPECT_EQ(Ui().PageControl->currentWidget(), Ui().MainPage) << "where the login is mended";
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(TrayMessages(Refused), 1) << "for a player who is not at the screen";

    // Nothing more is tried until "Старт".
    QTest::qWait(3000);
    EXPECT_EQ(Occurrences(sim.State(), "/mysite/?name=pilot"), 2u) << sim.State();
    EXPECT_NE(Log().find("status Неверный логин или пароль. Бот остановлен."), std::string::npos);
    EXPECT_TRUE(HasEvent("login_refused Неверный логин или пароль."));
    {
        const journal::Journal journal(dir / "journal.db", journal::Journal::Mode::Read);
        const auto newest = journal.Cycles(0, 1);
        ASSERT_EQ(newest.size(), 1u);
        EXPECT_EQ(newest[0].outcome, journal::Outcome::LoginRefused)
            << "the cycle the refusal ended";
    }

    // Mended on the login tab, the bot goes in at the next Start.
    Ui().PassEdit->setText(Password);
    Ui().PageControl->setCurrentWidget(Ui().SettingsPage);
    Ui().StartButton->click();
    ASSERT_TRUE(WaitForFigure("profit_collected", 6, Within(60000))) << sim.State();
    EXPECT_EQ(Occurrences(sim.State(), "/mysite/?name=pilot"), 3u);
    ExpectNoFileHoldsThePassword();
}

TEST_F(CannotWork, RenamedLabelsAreSaidOnceWithACopyAndTheBotGoesOnWhenTheyAreBack) {
    sim.Control("changed=labels&waiting=0");
    StartBot(1, /* pause */ 0); // a cycle a minute
    const QString notice = "Страница игры не такая, как ожидалось: на /runways нет «Сервис».";
    ASSERT_TRUE(QTest::qWaitFor([&] { return TrayMessages(notice) == 1; }, Within(130000)))
        << Log();
    EXPECT_EQ(JsonNumber(sim.State(), "profit_collected"), 0);
    const auto copies = PageCopies();
    ASSERT_EQ(copies.size(), 1u);
    const auto copy = ReadFile(copies[0]);
    EXPECT_NE(copy.find("<SPAN>Услуги</SPAN>"), std::string::npos) << "the page as the bot read it";
    EXPECT_NE(copy.find("</A>"), std::string::npos);
    EXPECT_NE(Log().find("status " + notice.toStdString()), std::string::npos);
    EXPECT_TRUE(HasEvent("page_changed " + notice.toStdString() + " Копия: pages/" +
                         copies[0].filename().string()))
        << ::testing::PrintToString(Events());

    // Back as the bot knows them: said, and the profit is collected again.
    sim.Control("changed=0");
    ASSERT_TRUE(WaitForFigure("profit_collected", 6, Within(130000))) << sim.State();
    EXPECT_NE(Log().find("status Страницы игры снова такие, как ожидалось."), std::string::npos);
    EXPECT_TRUE(HasEvent("pages_back "));
    EXPECT_EQ(TrayMessages(notice), 1) << "said once";
    EXPECT_EQ(PageCopies().size(), 1u);
    ExpectNoFileHoldsThePassword();
}

TEST_F(CannotWork, ARenamedCollectLinkIsSaidOnTheSecondCycle) {
    sim.Control("changed=links&waiting=0");
    StartBot(1, /* pause */ 0);
    const QString notice = "Страница игры не такая, как ожидалось: на /service нет ссылки «Собрать "
                           "всю прибыль» (profitAllLink).";
    ASSERT_TRUE(QTest::qWaitFor([&] { return TrayMessages(notice) == 1; }, Within(130000)))
        << Log();
    EXPECT_GE(Occurrences(sim.State(), "\"path\":\"/service\""), 2u)
        << "the count was enough in both cycles";
    EXPECT_EQ(JsonNumber(sim.State(), "profit_collected"), 0);
    EXPECT_EQ(PageCopies().size(), 1u);
    EXPECT_TRUE(form->BotRunning()) << "the bot goes on, and works again once the link is back";
}

// A hidden start (what the autostart entry runs) on the game's own site: the user must
// press "Войти", so the window comes up on the page before the box asks for it.
TEST_F(CannotWork, AHiddenStartOnTheGameSiteShowsTheWindowForVoiti) {
    {
        shell::SettingsValues values;
        values.type = 0;
        values.login = "pilot";
        values.pass = Password;
        values.mainPause = "1";
        shell::SaveSettings(settings, values, protector);
    }
    Open(); // not shown: started hidden
    ASSERT_FALSE(form->isVisible());
    form->StartWithSavedSettings();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Shown().empty(); }, 30000));
    EXPECT_EQ(boxes.Shown().back().text,
              "Для входа в игру, нажмите кнопку 'Войти' на странице игры.");
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Ui().PageControl->currentWidget(), Ui().WebPage);
    Ui().Web->page()->runJavaScript("document.getElementById('enter').click();");
    ASSERT_TRUE(WaitForFigure("profit_collected", 6, Within(60000))) << sim.State();
}
