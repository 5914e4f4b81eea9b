/*
 * Checks that the window hides to its notification-area icon and comes back, against a real tray
 * and not a stub. Each test first waits for a tray and skips itself without one, then opens the
 * form through the shared fixture, hides it by closing or minimising, and restores it by a click,
 * a direct call or the menu. The window system answers in its own time, so the tests poll with
 * qWait, which keeps the event loop running.
 */
#include "FormFixture.h"

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>

using namespace tarmaq;
using namespace tarmaq::test;

namespace {

// Polls for up to 5 s (50 waits of 100 ms), then asks once more, so a tray that appears during the
// last wait still counts.
bool WaitForTray() {
    for (int i = 0; i < 50 && !app::TrayIcon::Available(); ++i)
        QTest::qWait(100);
    return app::TrayIcon::Available();
}

// A real click of the X server's pointer, as a user would make it.
bool ClickAt(const QPoint& p, int button) {
    // Blocks until xdotool exits; a failure to start or a crash gives a negative code, so it also
    // returns false.
    return QProcess::execute("xdotool",
                             {"mousemove", QString::number(p.x()), QString::number(p.y()), "click",
                              QString::number(button)}) == 0;
}

} // namespace

using TrayTest = FormFixture;

TEST_F(TrayTest, HidesToTheIconAndComesBackOnALeftClick) {
    if (!WaitForTray())
        GTEST_SKIP() << "no notification area on this display (xvfb-run and trayer are needed)";
    Open();
    form->show();
    QTest::qWait(300);
    auto& tray = form->Tray();
    EXPECT_TRUE(tray.Icon()->isVisible());
    EXPECT_EQ(tray.Icon()->toolTip(), "Tarmaq Bot");
    ASSERT_EQ(tray.Popup()->actions().size(), 5);
    EXPECT_EQ(tray.Popup()->actions()[0]->text(), "Показать окно") << "first, above the bot's item";
    EXPECT_EQ(tray.Popup()->actions()[1]->text(), "Запустить бота");
    tray.SetBotRunning(true);
    EXPECT_EQ(tray.Popup()->actions()[1]->text(), "Остановить бота");
    EXPECT_EQ(tray.Popup()->actions()[2]->text(), "Журнал");
    EXPECT_EQ(tray.Popup()->actions()[3]->text(), "Уведомления") << "after the journal";
    EXPECT_EQ(tray.Popup()->actions()[4]->text(), "Закрыть")
        << "last, below the bot's item, the journal and the notices";
    EXPECT_EQ(tray.Popup()->actions()[4]->objectName(), "N1");

    form->close();
    QTest::qWait(200);
    EXPECT_FALSE(form->isVisible()) << "the close box hides the window";

    QRect where;
    // The icon may be visible before it has a place; the last geometry read stays in `where`,
    // empty after 3 s without one.
    for (int i = 0; i < 30 && (where = tray.Icon()->geometry()).isEmpty(); ++i)
        QTest::qWait(100);
    if (where.isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty()) {
        // No place to click: the icon's own activation is what a click delivers.
        emit tray.Icon()->activated(QSystemTrayIcon::Trigger);
    } else {
        ASSERT_TRUE(ClickAt(where.center(), 1));
    }
    for (int i = 0; i < 30 && !form->isVisible(); ++i)
        QTest::qWait(100);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->Controls().PageControl->currentWidget(), form->Controls().MainPage);
}

TEST_F(TrayTest, MinimisingHidesToTheIcon) {
    if (!WaitForTray())
        GTEST_SKIP() << "no notification area on this display";
    Open();
    form->show();
    QTest::qWait(200);
    form->showMinimized();
    for (int i = 0; i < 30 && form->isVisible(); ++i)
        QTest::qWait(100);
    EXPECT_FALSE(form->isVisible());
    form->RestoreFromTray();
    EXPECT_TRUE(form->isVisible());
}

TEST_F(TrayTest, ShowWindowInTheMenuBringsTheHiddenWindowBack) {
    if (!WaitForTray())
        GTEST_SKIP() << "no notification area on this display";
    Open();
    form->show();
    // A tab other than the one shown at start, so the last check can tell a kept tab from a reset
    // one.
    Ui().PageControl->setCurrentWidget(Ui().SettingsPage);
    QTest::qWait(200);
    form->close();
    for (int i = 0; i < 30 && form->isVisible(); ++i)
        QTest::qWait(100);
    // Stops here if the window never hid, since the checks after the trigger would then pass
    // without proving anything.
    ASSERT_FALSE(form->isVisible());
    form->Tray().ShowAction()->trigger();
    for (int i = 0; i < 30 && !form->isVisible(); ++i)
        QTest::qWait(100);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
    EXPECT_EQ(Ui().PageControl->currentWidget(), Ui().SettingsPage) << "the tab it was on";
}
