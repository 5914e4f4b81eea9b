// The program's accounts in one window: the real windows, their sessions and the one icon.
#include "AccountWindows.h"

#include "CycleTableModel.h"
#include "FormFixture.h"
#include "Journal.h"
#include "JournalWindow.h"
#include "Protect.h"
#include "Registry.h"
#include "ScriptedMessageBoxes.h"
#include "Settings.h"
#include "TempDir.h"
#include "ui_Unit1.h"

#include <QAction>
#include <QComboBox>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace tarmaq;
using namespace tarmaq::test;
using app::MessageBoxes;
namespace fs = std::filesystem;

namespace {

struct AccountsWindowTest : ::testing::Test {
    TempDir dir;
    platform::SodiumProtector protector{dir / "keys" / "password.key", "machine"};
    platform::MemoryHive hive;
    ScriptedMessageBoxes boxes;
    std::unique_ptr<app::AccountWindows> windows;
    std::vector<fs::path> added, removed; // told to the program around the windows
    QStringList trayMessages;

    AccountsWindowTest() {
        hive.AddKey(u"S-1-5-18");
        hive.AddKey(u"S-1-5-21-1-2-3-1001" + SoundPath, u"click.wav");
        hive.SetCurrentUser(u"S-1-5-21-1-2-3-1001");
    }
    ~AccountsWindowTest() override { windows.reset(); }

    fs::path File(const std::string& name) { return dir / (name + ".ini"); }
    // An account ready to start: the portal's way in, a login, a password and a pause.
    void Save(const std::string& name, const std::string& login, const std::string& pause) {
        shell::SettingsValues values;
        values.type = 1;
        values.login = login;
        values.pass = "pw-" + login;
        values.mainPause = pause;
        shell::SaveSettings(File(name), values, protector);
    }
    app::AccountWindows& Open(const std::vector<std::string>& names, std::size_t shown = 0) {
        windows.reset();
        std::vector<fs::path> files;
        for (const auto& name : names)
            files.push_back(File(name));
        windows = std::make_unique<app::AccountWindows>(
            app::AccountsEnvironment{
                boxes,
                [this](const fs::path& file) {
                    return app::SessionEnvironment{
                        file, &protector, &hive, app::SiteAddresses::FromBuild(), {}, {}, 1};
                },
                {},
                {},
                [this](const fs::path& file) { added.push_back(file); },
                [this](const fs::path& file) { removed.push_back(file); }},
            files, shown);
        QObject::connect(&windows->Tray(), &app::TrayIcon::MessageShown,
                         [this](const QString& text) { trayMessages << text; });
        return *windows;
    }
    Ui::TForm1& Ui(std::size_t account) { return windows->Form(account).Controls(); }
    // Where a control is in its window.
    QRect InWindow(std::size_t account, QWidget* control) {
        return QRect(control->mapTo(&windows->Form(account), QPoint(0, 0)), control->size());
    }
    QStringList VisibleItems(QMenu& menu) {
        QStringList texts;
        for (QAction* action : menu.actions())
            if (action->isVisible())
                texts << action->text();
        return texts;
    }
};

} // namespace

// One account, as the program has always been: no chooser, the controls where they were,
// the menu and the hint as the window's own icon has them; the one place added is "Добавить
// аккаунт..." on "О программе".
TEST_F(AccountsWindowTest, OneAccountLooksAsEver) {
    Save("settings", "pilot", "7");
    Open({"settings"});
    auto& form = windows->Form(0);
    form.show();
    EXPECT_EQ(form.AccountChooser(), nullptr);
    EXPECT_EQ(form.size(), QSize(392, 435));
    EXPECT_EQ(form.windowTitle(), "Tarmaq Bot");
    EXPECT_EQ(InWindow(0, Ui(0).PageControl).topLeft(), QPoint(0, 8));
    EXPECT_EQ(InWindow(0, Ui(0).StartButton), QRect(8, 382, 376, 25));
    EXPECT_TRUE(Ui(0).AddAccountButton->isVisibleTo(Ui(0).AboutPage));
    EXPECT_FALSE(Ui(0).RemoveAccountButton->isVisibleTo(Ui(0).AboutPage));
    EXPECT_EQ(Ui(0).AddAccountButton->text(), "Добавить аккаунт...");

    auto& tray = windows->Tray();
    EXPECT_EQ(&form.Tray(), &tray) << "one icon";
    EXPECT_EQ(VisibleItems(*tray.Popup()),
              (QStringList{"Показать окно", "Запустить бота", "Журнал", "Уведомления", "Закрыть"}));
    EXPECT_EQ(tray.Hint(), form.TrayHints().front());
    EXPECT_EQ(tray.Hint(), "Tarmaq Bot\npilot");
    form.Session().Listeners().KeysCounted(u"Найдено ключей: 1");
    EXPECT_EQ(trayMessages, QStringList{"Найдено ключей: 1"}) << "no account named";

    // The menu's items act on the one account, as the window's own icon's did.
    form.hide();
    tray.ShowAction()->trigger();
    EXPECT_TRUE(form.isVisible());
    tray.JournalAction()->trigger();
    ASSERT_NE(form.JournalView(), nullptr);
    EXPECT_TRUE(form.JournalView()->isVisible());
}

// Two accounts: the chooser above the tabs (the window grows by its height, nothing else
// moves against the rest), each window showing its own account's values, one on screen.
TEST_F(AccountsWindowTest, TheChooserShowsWithTwoAccountsAndSwitchesTheValues) {
    Save("alice", "alice-login", "9");
    Save("bob", "bob-login", "12");
    Open({"alice", "bob"});
    auto& first = windows->Form(0);
    first.show();
    first.move(120, 90);
    QTest::qWait(50);
    QComboBox* chooser = first.AccountChooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->isVisible());
    ASSERT_EQ(chooser->count(), 2);
    EXPECT_EQ(chooser->itemText(0), "alice");
    EXPECT_EQ(chooser->itemText(1), "bob");
    EXPECT_EQ(chooser->currentIndex(), 0);
    EXPECT_EQ(first.windowTitle(), "Tarmaq Bot");

    const int grown = first.height() - 435;
    EXPECT_EQ(first.width(), 392);
    EXPECT_GE(grown, chooser->height());
    EXPECT_LE(InWindow(0, chooser).bottom(), InWindow(0, Ui(0).PageControl).top());
    struct Place {
        QWidget* control;
        QRect designed;
    } places[] = {{Ui(0).PageControl, {0, 8, 393, 368}}, {Ui(0).StartButton, {8, 382, 376, 25}}};
    for (const auto& p : places) {
        SCOPED_TRACE(p.control->objectName().toStdString());
        EXPECT_EQ(InWindow(0, p.control), p.designed.translated(0, grown));
    }
    EXPECT_EQ(Ui(0).StatusBar->geometry().bottom(), first.height() - 1);
    EXPECT_TRUE(Ui(0).RemoveAccountButton->isVisibleTo(Ui(0).AboutPage));

    struct Shown {
        const char* login;
        const char* pause;
    } values[] = {{"alice-login", "9"}, {"bob-login", "12"}};
    for (std::size_t account : {1u, 0u, 1u}) {
        SCOPED_TRACE(account);
        const std::size_t other = 1 - account;
        const QPoint place = windows->Form(other).pos();
        emit windows->Form(other).AccountChooser()->activated(int(account));
        EXPECT_EQ(windows->Shown(), account);
        EXPECT_TRUE(windows->Form(account).isVisible());
        EXPECT_FALSE(windows->Form(other).isVisible()) << "one window on screen";
        EXPECT_EQ(windows->Form(account).pos(), place) << "in the other's place";
        EXPECT_EQ(windows->Form(account).AccountChooser()->currentIndex(), int(account));
        EXPECT_EQ(windows->Form(other).AccountChooser()->currentIndex(), int(other));
        EXPECT_EQ(Ui(account).LoginEdit->text(), values[account].login);
        EXPECT_EQ(Ui(account).TimerEdit->text(), values[account].pause);
    }
}

// "Старт" acts on the account shown, and so does each account's own item in the icon's
// menu; the hint has a line per account.
TEST_F(AccountsWindowTest, StartActsOnTheShownAccountOnly) {
    Save("alice", "alice-login", "9");
    Save("bob", "bob-login", "12");
    Open({"alice", "bob"}, /* shown */ 1);
    auto& bob = windows->Form(1);
    auto& alice = windows->Form(0);
    bob.show();
    EXPECT_FALSE(alice.isVisible());
    Ui(1).PageControl->setCurrentWidget(Ui(1).SettingsPage);
    Ui(1).StartButton->click();
    EXPECT_TRUE(bob.BotRunning());
    EXPECT_FALSE(alice.BotRunning());
    EXPECT_EQ(Ui(1).StartButton->text(), "Стоп");
    EXPECT_EQ(Ui(0).StartButton->text(), "Старт");
    EXPECT_EQ(bob.Session().Account(), "bob-login");

    auto& tray = windows->Tray();
    ASSERT_EQ(tray.AccountCount(), 2);
    EXPECT_EQ(tray.AccountBotAction(0)->text(), "Запустить");
    EXPECT_EQ(tray.AccountBotAction(1)->text(), "Остановить");
    const QStringList lines = tray.Hint().split('\n');
    ASSERT_EQ(lines.size(), 3) << tray.Hint().toStdString();
    EXPECT_EQ(lines[0], "Tarmaq Bot");
    EXPECT_EQ(lines[1], "alice: остановлен");
    EXPECT_EQ(lines[2], "bob: следующий цикл в " + bob.Session().NextCycleClock());

    // The hidden account's item starts it with its saved settings, and stops only it.
    tray.AccountBotAction(0)->trigger();
    EXPECT_TRUE(alice.BotRunning());
    EXPECT_FALSE(alice.isVisible()) << "started in the background";
    EXPECT_EQ(tray.AccountBotAction(0)->text(), "Остановить");
    tray.AccountBotAction(1)->trigger();
    EXPECT_FALSE(bob.BotRunning());
    EXPECT_TRUE(alice.BotRunning());
    EXPECT_EQ(Ui(1).StartButton->text(), "Старт");
    EXPECT_TRUE(tray.Hint().contains("bob: остановлен")) << tray.Hint().toStdString();
    alice.StopBot(notify::StopBy::Button);
}

// The icon's menu with two accounts: "Показать окно", a submenu per account, "Закрыть";
// each submenu's journal is its account's, and the messages beside the icon name theirs.
TEST_F(AccountsWindowTest, TheTrayHasASubmenuAndAHintLinePerAccount) {
    Save("alice", "alice-login", "9");
    Save("bob", "bob-login", "12");
    Open({"alice", "bob"});
    auto& tray = windows->Tray();
    EXPECT_EQ(VisibleItems(*tray.Popup()),
              (QStringList{"Показать окно", "alice", "bob", "Закрыть"}));
    for (int account : {0, 1}) {
        SCOPED_TRACE(account);
        EXPECT_EQ(VisibleItems(*tray.AccountMenu(account)),
                  (QStringList{"Запустить", "Журнал", "Уведомления"}));
    }
    EXPECT_EQ(tray.Hint(), "Tarmaq Bot\nalice: остановлен\nbob: остановлен");

    tray.AccountMenu(1)->actions()[1]->trigger(); // bob's "Журнал"
    ASSERT_NE(windows->Form(1).JournalView(), nullptr);
    EXPECT_EQ(windows->Form(0).JournalView(), nullptr);

    windows->Form(1).Session().Listeners().KeysCounted(u"Найдено ключей: 2");
    EXPECT_EQ(trayMessages, QStringList{"bob: Найдено ключей: 2"});

    // "Показать окно" brings the account shown last.
    windows->ShowAccount(1);
    windows->Form(1).hide();
    tray.ShowAction()->trigger();
    EXPECT_TRUE(windows->Form(1).isVisible());
    EXPECT_FALSE(windows->Form(0).isVisible());

    // Three accounts of long names: every line still fits the icon, shortened.
    Save("first-of-three", "one", "7");
    Save("second-of-three", "two", "7");
    Save("third-of-three", "three", "7");
    Open({"first-of-three", "second-of-three", "third-of-three"});
    EXPECT_LE(windows->Tray().Hint().size(), app::TrayIcon::MaxHintLength);
    EXPECT_EQ(windows->Tray().Hint(),
              "first-of-three: стоп\nsecond-of-three: стоп\nthird-of-three: стоп");
}

// "Добавить аккаунт...": a name that cannot be a file's is refused with its reason and asked
// again; a good one makes NAME.ini with the first start's values beside the others and
// shows it.
TEST_F(AccountsWindowTest, AddRefusesABadNameWithItsReasonAndMakesTheFile) {
    Open({"settings"});
    windows->Form(0).show();
    boxes.ScriptTexts({"con", "a/b", "пилот"});
    Ui(0).AddAccountButton->click();
    const auto& shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[1].text, "Имя \"con\" занято системой, выберите другое.");
    EXPECT_EQ(shown[1].icon, MessageBoxes::Icon::Stop);
    EXPECT_EQ(shown[3].text,
              "В имени аккаунта могут быть только буквы, цифры, пробел, \"-\" и \"_\".");
    const fs::path made = dir / fs::path(u8"пилот.ini");
    ASSERT_TRUE(fs::exists(made));
    EXPECT_EQ(shell::LoadSettings(made, protector), shell::SettingsValues());
    EXPECT_FALSE(fs::exists(dir / "settings.ini")) << "the other account's file untouched";
    EXPECT_EQ(added, std::vector<fs::path>{made});

    ASSERT_EQ(windows->Count(), 2u);
    EXPECT_EQ(windows->Shown(), 1u);
    EXPECT_TRUE(windows->Form(1).isVisible());
    EXPECT_FALSE(windows->Form(0).isVisible());
    EXPECT_EQ(windows->Form(1).Session().SettingsPath(), made);
    EXPECT_EQ(Ui(1).TimerEdit->text(), "7");
    ASSERT_NE(windows->Form(1).AccountChooser(), nullptr);
    EXPECT_EQ(windows->Form(1).AccountChooser()->itemText(1), "пилот");
    ASSERT_NE(windows->Form(0).AccountChooser(), nullptr);
    EXPECT_TRUE(windows->Form(0).AccountChooser()->isVisibleTo(&windows->Form(0)));
    EXPECT_EQ(windows->Tray().AccountCount(), 2);

    // An account of the window whose file is not written yet (the first start's) is there
    // all the same, and so is one on disk in other letters' case; a cancel asks no more.
    boxes.ScriptTexts({"settings", "Pilot-2"});
    Ui(1).AddAccountButton->click();
    ASSERT_EQ(boxes.Shown().size(), 8u);
    EXPECT_EQ(boxes.Shown()[6].text, "Аккаунт \"settings\" уже есть.");
    EXPECT_EQ(windows->Count(), 3u);
    EXPECT_FALSE(fs::exists(dir / "settings.ini"));
    boxes.ScriptTexts({"PILOT-2"});
    Ui(2).AddAccountButton->click();
    ASSERT_EQ(boxes.Shown().size(), 11u);
    EXPECT_EQ(boxes.Shown()[9].text, "Аккаунт \"PILOT-2\" уже есть.");
    EXPECT_EQ(windows->Count(), 3u);
}

// "Удалить аккаунт...": asked first; on yes the bot stops and only the settings file goes,
// the box having said where its journal stays.
TEST_F(AccountsWindowTest, RemoveAsksAndRemovesOnlyTheSettingsFile) {
    Save("alice", "alice-login", "9");
    Save("bob", "bob-login", "12");
    Open({"alice", "bob"}, /* shown */ 1);
    auto& bob = windows->Form(1);
    bob.show();
    Ui(1).PageControl->setCurrentWidget(Ui(1).SettingsPage);
    Ui(1).StartButton->click();
    ASSERT_TRUE(bob.BotRunning());
    const fs::path journal = bob.Session().JournalFile();
    EXPECT_EQ(journal, dir / "bob.journal.db");

    boxes.Script({MessageBoxes::Answer::No});
    Ui(1).RemoveAccountButton->click();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].buttons, MessageBoxes::Buttons::YesNo);
    EXPECT_TRUE(boxes.Shown()[0].text.startsWith("Удалить аккаунт \"bob\"?"));
    EXPECT_TRUE(boxes.Shown()[0].text.contains(QString::fromStdString(journal.string())))
        << boxes.Shown()[0].text.toStdString();
    EXPECT_TRUE(fs::exists(File("bob")));
    EXPECT_TRUE(bob.BotRunning()) << "nothing done on no";

    bool stopped = false;
    QObject::connect(&bob.Session(), &app::BotSession::RunningChanged,
                     [&](bool running) { stopped = !running; });
    boxes.Script({MessageBoxes::Answer::Yes});
    Ui(1).RemoveAccountButton->click();
    EXPECT_TRUE(stopped) << "its bot stopped first";
    EXPECT_FALSE(fs::exists(File("bob")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return windows->Count() == 1; }, 2000));
    EXPECT_TRUE(fs::exists(journal)) << "the journal stays";
    EXPECT_TRUE(fs::exists(dir / "bob.log"));
    EXPECT_TRUE(fs::exists(File("alice")));
    EXPECT_EQ(removed, std::vector<fs::path>{File("bob")});

    auto& alice = windows->Form(0);
    EXPECT_EQ(windows->Shown(), 0u);
    EXPECT_TRUE(alice.isVisible()) << "the other account in its place";
    EXPECT_EQ(Ui(0).LoginEdit->text(), "alice-login");
    EXPECT_FALSE(alice.AccountChooser()->isVisibleTo(&alice)) << "one account: no chooser";
    EXPECT_EQ(alice.size(), QSize(392, 435));
    alice.layout()->activate();
    EXPECT_EQ(InWindow(0, Ui(0).PageControl).topLeft(), QPoint(0, 8)) << "nothing left above";
    EXPECT_EQ(InWindow(0, Ui(0).StartButton), QRect(8, 382, 376, 25));
    EXPECT_FALSE(Ui(0).RemoveAccountButton->isVisibleTo(Ui(0).AboutPage));
    EXPECT_EQ(VisibleItems(*windows->Tray().Popup()),
              (QStringList{"Показать окно", "Запустить бота", "Журнал", "Уведомления", "Закрыть"}));
    EXPECT_EQ(windows->Tray().Hint(), "Tarmaq Bot\nalice-login");
}

// An account not on screen whose bot needs the player comes up in the place of the one shown;
// the one that made way is a hidden window, whose page is let go as a hidden window's is.
TEST_F(AccountsWindowTest, AnAccountThatNeedsThePlayerComesUpInThePlaceOfTheShownOne) {
    Save("alice", "alice-login", "9");
    Save("bob", "bob-login", "12");
    Open({"alice", "bob"});
    auto& alice = windows->Form(0);
    auto& bob = windows->Form(1);
    alice.show();
    alice.move(150, 60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alice.EngineMade() && bob.EngineMade(); }, 20000));
    const QPoint place = alice.pos();

    bob.Session().Host().ShowLoginMessage(
        u"Для входа в игру, нажмите кнопку 'Войти' на странице игры.", [] {});
    EXPECT_EQ(windows->Shown(), 1u);
    EXPECT_TRUE(bob.isVisible());
    EXPECT_EQ(bob.pos(), place);
    EXPECT_EQ(Ui(1).PageControl->currentWidget(), Ui(1).WebPage) << "on the tab that concerns it";
    EXPECT_FALSE(alice.isVisible());
    EXPECT_EQ(bob.AccountChooser()->currentIndex(), 1);
    EXPECT_EQ(trayMessages.size(), 1);
    EXPECT_TRUE(trayMessages.value(0).startsWith("bob: ")) << trayMessages.value(0).toStdString();

    alice.StopBot(notify::StopBy::Button); // as between cycles, its window hidden
    EXPECT_TRUE(QTest::qWaitFor([&] { return alice.Session().Bridge().Resting(); }, 20000));
    EXPECT_FALSE(bob.Session().Bridge().Resting()) << "the page on screen stays";
}

// "Журнал" of one of two accounts offers it or all of them, its cycles those of its own
// journal; with one account the window has no such choice.
TEST_F(AccountsWindowTest, TheJournalShowsItsAccountOrAll) {
    Save("alice", "alice-login", "9");
    Save("bob", "bob-login", "12");
    Open({"alice"});
    windows->Form(0).OpenJournal();
    ASSERT_NE(windows->Form(0).JournalView(), nullptr);
    EXPECT_EQ(windows->Form(0).JournalView()->AccountBox(), nullptr);

    Open({"alice", "bob"});
    // A cycle in each account's own journal, as its bot records it: alice's a key, bob's two,
    // bob's the later.
    for (std::size_t account : {0u, 1u}) {
        auto& recorder = *windows->Form(account).Session().Journal();
        recorder.CycleBegun(bot::CycleStart::Start, bot::WayIn::Portal);
        for (std::size_t key = 0; key <= account; ++key)
            recorder.AwardAsked(true);
        recorder.Stopped();
        ASSERT_TRUE(recorder.Flush());
        QTest::qWait(1100); // a second apart
    }
    auto& bob = windows->Form(1);
    bob.OpenJournal();
    app::JournalWindow* journal = bob.JournalView();
    ASSERT_NE(journal, nullptr);
    ASSERT_NE(journal->AccountBox(), nullptr);
    EXPECT_EQ(journal->AccountBox()->currentText(), "bob") << "the account it was opened for";
    EXPECT_EQ(journal->AccountBox()->itemText(1), "Все аккаунты");
    auto& cycles = journal->Cycles();
    ASSERT_EQ(cycles.rowCount(), 1);
    EXPECT_EQ(cycles.data(cycles.index(0, app::CycleTableModel::ColumnOf("keys")), Qt::DisplayRole),
              2);

    emit journal->AccountBox()->activated(1);
    ASSERT_EQ(cycles.rowCount(), 2);
    const auto account = [&](int row) {
        return cycles.data(cycles.index(row, app::CycleTableModel::AccountColumn()),
                           Qt::DisplayRole);
    };
    EXPECT_EQ(account(0), "bob");
    EXPECT_EQ(account(1), "alice");

    // Another account's cycle, once it has ended, is there too.
    auto& alices = *windows->Form(0).Session().Journal();
    alices.CycleBegun(bot::CycleStart::MainTick, bot::WayIn::Portal);
    alices.Stopped();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cycles.rowCount() == 3; }, 5000));
    EXPECT_EQ(account(0), "alice");

    // Opened again, it keeps the choice and knows an account added since.
    boxes.ScriptTexts({"carol"});
    windows->AddAccount();
    ASSERT_EQ(windows->Count(), 3u);
    EXPECT_TRUE(journal->ShowsAllAccounts());
    EXPECT_EQ(cycles.rowCount(), 3) << "carol has no cycle yet";
    bob.OpenJournal();
    EXPECT_EQ(bob.JournalView(), journal);
    EXPECT_TRUE(journal->ShowsAllAccounts());
}
