#include "FormFixture.h"

#include "Autostart.h"
#include "FakeBridge.h"
#include "Fonts.h"
#include "IniFile.h"
#include "Recovery.h"
#include "TarmaqApplication.h"
#include "TestSites.h"
#include "WebEngineSetup.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTest>
#include <QTime>
#include <QTimer>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarmaq;
using namespace tarmaq::test;

using WindowTest = FormFixture;

TEST_F(WindowTest, FirstStartShowsTheDefaults) {
    Open();
    auto& ui = Ui();
    EXPECT_EQ(form->windowTitle(), "Tarmaq Bot");
    EXPECT_EQ(Status(), "Настройки успешно загружены.");
    EXPECT_EQ(form->StatusPanel(1).text(), "");
    EXPECT_EQ(ui.PageControl->currentWidget(), ui.MainPage);
    EXPECT_EQ(form->AuthButtons().checkedId(), 0);
    EXPECT_EQ(ui.LoginEdit->text(), "");
    EXPECT_EQ(ui.PassEdit->text(), "");
    EXPECT_EQ(ui.PassEdit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(ui.PassCheck->text(), "Показать");
    EXPECT_FALSE(ui.PassCheck->isChecked());
    EXPECT_EQ(ui.ServiceEdit->text(), "5");
    EXPECT_EQ(ui.TransitEdit->text(), "5");
    EXPECT_EQ(ui.TimerEdit->text(), "7");
    EXPECT_TRUE(ui.TransitCheck->isChecked());
    EXPECT_TRUE(ui.MoneyCheck->isChecked());
    EXPECT_FALSE(ui.MoneyCheck->isEnabled());
    EXPECT_FALSE(form->Session().MainTimer().Enabled());
    EXPECT_EQ(form->Session().MainTimer().Interval(), 300000u);
    EXPECT_FALSE(form->Session().TransitTimer().Enabled());
    EXPECT_EQ(form->Session().TransitTimer().Interval(), 40000u);
    EXPECT_EQ(form->Tray().Hint(), "Tarmaq Bot");
    EXPECT_FALSE(std::filesystem::exists(settings)) << "loading writes nothing";
}

TEST_F(WindowTest, LayoutAsDesigned) {
    Open();
    auto& ui = Ui();
    EXPECT_EQ(form->size(), QSize(392, 435));
    EXPECT_EQ(form->font().family(), "Tahoma");
    EXPECT_EQ(form->font().pointSize(), 9);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowCloseButtonHint);

    struct Place {
        QWidget* widget;
        QRect rect;
    } places[] = {
        {ui.PageControl, {0, 8, 393, 368}},  {ui.StartButton, {8, 382, 376, 25}},
        {ui.AuthGroup, {16, 19, 353, 105}},  {ui.AuthBox, {16, 130, 353, 95}},
        {ui.LoginEdit, {16, 40, 145, 22}},   {ui.PassEdit, {175, 40, 146, 22}},
        {ui.PassCheck, {175, 68, 97, 17}},   {ui.MoneyCheck, {16, 19, 177, 17}},
        {ui.ServiceEdit, {16, 56, 33, 22}},  {ui.TransitCheck, {16, 96, 217, 17}},
        {ui.TransitEdit, {16, 136, 33, 22}}, {ui.TimerEdit, {16, 184, 33, 22}},
        {ui.AboutLabel, {16, 16, 353, 313}},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.widget->objectName().toStdString());
        // A caption the font in use would cut widens its control (within its parent), and
        // only then; the place and the height stay as designed.
        const QRect designed = p.rect;
        const QRect actual = p.widget->geometry();
        EXPECT_EQ(actual.topLeft(), designed.topLeft());
        EXPECT_EQ(actual.height(), designed.height());
        if (qobject_cast<QCheckBox*>(p.widget) && p.widget->sizeHint().width() > designed.width()) {
            EXPECT_GT(actual.width(), designed.width());
            EXPECT_LE(actual.right(), p.widget->parentWidget()->contentsRect().right());
        } else {
            EXPECT_EQ(actual.width(), designed.width());
        }
    }

    EXPECT_EQ(ui.PageControl->count(), 4);
    const char* captions[] = {"Авторизация", "Настройки", "Просмотр", "О программе"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ui.PageControl->tabText(i), captions[i]);
    EXPECT_EQ(ui.AuthGroup->title(), "Выберите способ авторизации");
    EXPECT_EQ(ui.AuthGroup->toolTip(),
              "Сайт, через который бот будет осуществлять авторизацию в игре");
    EXPECT_EQ(ui.AuthBox->toolTip(), "Ваш логин и пароль в игре");
    EXPECT_TRUE(ui.AuthItem0->text().startsWith("Через "));
    EXPECT_TRUE(ui.AuthItem1->text().startsWith("Через "));
    for (auto* edit : {ui.ServiceEdit, ui.TransitEdit, ui.TimerEdit})
        EXPECT_EQ(edit->maxLength(), 2);
    EXPECT_EQ(ui.ServiceEdit->toolTip(), ui.ServiceLabel->toolTip());
    EXPECT_EQ(ui.TransitEdit->toolTip(), ui.TransitLabel->toolTip());
    EXPECT_EQ(ui.StartButton->text(), "Старт");
    EXPECT_EQ(form->StatusPanel(0).width(), 230);
    EXPECT_EQ(form->StatusPanel(1).width(), 100);
    EXPECT_EQ(ui.StatusBar->height(), 19);
    EXPECT_TRUE(ui.AboutLabel->wordWrap());
    EXPECT_EQ(ui.AboutLabel->text().split('\n').size(), 10);
    EXPECT_EQ(ui.AboutLabel->text().split('\n')[4], "   1. Собирает прибыль с фирм.");
    EXPECT_EQ(ui.Web->parentWidget(), ui.WebPage);

    // Keyboard order on the settings tab.
    QWidget* order[] = {ui.ServiceEdit, ui.MoneyCheck, ui.TransitCheck, ui.TransitEdit,
                        ui.TimerEdit};
    const auto nextTabStop = [](QWidget* w) {
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus));
        return w;
    };
    for (int i = 0; i + 1 < 5; ++i)
        EXPECT_EQ(nextTabStop(order[i]), order[i + 1]) << i;
}

TEST_F(WindowTest, TheAutostartBoxShowsAndChangesTheEntry) {
    Open();
    EXPECT_TRUE(Ui().AutostartCheck->isHidden()) << "nowhere to write one";

    autostartEntry = dir / "autostart" / "tarmaq-bot.desktop";
    Open();
    EXPECT_FALSE(Ui().AutostartCheck->isHidden());
    EXPECT_FALSE(Ui().AutostartCheck->isChecked());
    Ui().AutostartCheck->click();
    EXPECT_TRUE(Ui().AutostartCheck->isChecked());
    EXPECT_TRUE(shell::AutostartEnabled(autostartEntry, "/usr/bin/tarmaq-bot", settings));
    Open();
    EXPECT_TRUE(Ui().AutostartCheck->isChecked()) << "the box shows the entry that is there";
    Ui().AutostartCheck->click();
    EXPECT_FALSE(std::filesystem::exists(autostartEntry));

    // An entry that cannot be written: said in the error box, the box stays unticked.
    std::filesystem::remove_all(dir / "autostart");
    WriteFile(dir / "autostart", "a file where the folder should be");
    boxes.ClearShown();
    Ui().AutostartCheck->click();
    EXPECT_FALSE(Ui().AutostartCheck->isChecked());
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].icon, app::MessageBoxes::Icon::Stop);
}

TEST_F(WindowTest, WorkingHoursGoBetweenTheFileTheControlsAndTheBot) {
    WriteFile(settings, "[Options]\nWorkHours=1\nWorkFrom=22:15\nWorkTo=06:00\n");
    Open();
    EXPECT_TRUE(Ui().WorkHoursCheck->isChecked());
    EXPECT_EQ(Ui().WorkFromEdit->time(), QTime(22, 15));
    EXPECT_EQ(Ui().WorkToEdit->time(), QTime(6, 0));
    const auto hours = form->Session().CurrentSettings().hours;
    EXPECT_TRUE(hours.limited);
    EXPECT_EQ(hours.from, 22 * 60 + 15);
    EXPECT_EQ(hours.to, 6 * 60);
    EXPECT_EQ(Status(), "Настройки успешно загружены.");

    // A value that is no time: said on load, the control keeps its default.
    WriteFile(settings, "[Options]\nWorkHours=1\nWorkFrom=25:00\n");
    Open();
    EXPECT_EQ(Ui().WorkFromEdit->time(), QTime(8, 0));
    EXPECT_NE(StatusWhole().indexOf("WorkFrom"), -1) << StatusWhole().toStdString();
}

// The session is the application's, made before the window: what is typed reaches its
// settings at once, and they stay its own when the window is gone.
TEST_F(WindowTest, WhatIsTypedIsWhatTheSessionReadsAndItOutlivesTheWindow) {
    Open();
    struct Case {
        const char* name;
        std::function<void()> type;
        std::function<bool(const bot::BotSettings&)> read;
    } cases[] = {
        {"the login", [&] { Ui().LoginEdit->setText("пилот"); },
         [](const bot::BotSettings& s) { return s.login == u"пилот"; }},
        {"the password", [&] { Ui().PassEdit->setText("pw&1"); },
         [](const bot::BotSettings& s) { return s.password == u"pw&1"; }},
        {"the way in", [&] { form->AuthButtons().button(1)->setChecked(true); },
         [](const bot::BotSettings& s) { return s.way == bot::WayIn::Portal; }},
        {"the pause", [&] { Ui().TimerEdit->setText("12"); },
         [](const bot::BotSettings& s) { return s.pauseMinutes == 12; }},
        {"a threshold", [&] { Ui().ServiceEdit->setText("9"); },
         [](const bot::BotSettings& s) { return s.serviceThreshold == u"9"; }},
        {"a check box", [&] { Ui().TransitCheck->setChecked(!Ui().TransitCheck->isChecked()); },
         [&](const bot::BotSettings& s) {
             return s.transitChecked == Ui().TransitCheck->isChecked();
         }},
        {"the working hours",
         [&] {
             Ui().WorkHoursCheck->setChecked(true);
             Ui().WorkFromEdit->setTime(QTime(9, 30));
         },
         [](const bot::BotSettings& s) { return s.hours.limited && s.hours.from == 9 * 60 + 30; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.type();
        EXPECT_TRUE(c.read(form->Session().CurrentSettings()));
    }
    auto& session = shown->Session();
    form.reset();
    EXPECT_EQ(session.CurrentSettings().login, u"пилот");
    EXPECT_EQ(session.CurrentSettings().pauseMinutes, 12);
    // Nothing of the window's hears from it any more.
    session.SayStatus(bot::Status::Step(u"Без окна"));
    EXPECT_FALSE(session.Running());
}

TEST_F(WindowTest, SettingsFillTheControls) {
    WriteFile(settings, "[Auth]\nType=-5\nLogin=pilot\nPass=plain\n[Options]\nServices=12\n"
                        "GetTransit=0\nTransits=3\nMainPause=ab\n");
    Open();
    auto& ui = Ui();
    EXPECT_EQ(form->AuthButtons().checkedId(), -1);
    EXPECT_FALSE(ui.AuthItem0->isChecked());
    EXPECT_FALSE(ui.AuthItem1->isChecked());
    EXPECT_EQ(ui.LoginEdit->text(), "pilot");
    EXPECT_EQ(ui.PassEdit->text(), "plain");
    EXPECT_EQ(ui.ServiceEdit->text(), "12");
    EXPECT_FALSE(ui.TransitCheck->isChecked());
    EXPECT_EQ(ui.TransitEdit->text(), "3");
    EXPECT_EQ(ui.TimerEdit->text(), "ab");
    EXPECT_EQ(Status(), "Настройки успешно загружены.");
}

// A password whose key cannot be read now is said at start-up, and the next Start stops
// at the password instead of storing it under a new key.
TEST_F(WindowTest, AnUnreadableKeyIsSaidAndTheStoredPasswordKept) {
    const auto stored = platform::ProtectPassword(protector, "secret");
    WriteFile(settings, "[Auth]\nType=1\nLogin=pilot\nPass=" + stored + "\n");
    const auto key = dir / "keys" / "password.key";
    ::chmod(key.c_str(), 0644);
    Open();
    EXPECT_EQ(Ui().PassEdit->text(), "");
    EXPECT_NE(StatusWhole().indexOf(QString::fromStdString(key.string())), -1)
        << StatusWhole().toStdString();
    Ui().PassEdit->setText("typed again");
    Ui().PageControl->setCurrentWidget(Ui().SettingsPage);
    Ui().StartButton->click();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_NE(boxes.Shown()[0].text.indexOf("Новый ключ не создан"), -1);
    EXPECT_NE(ReadFile(settings).find("Pass=" + stored), std::string::npos)
        << "the stored password stays";
    EXPECT_TRUE(Ui().StartButton->isEnabled());
}

// A password sealed by another user is said at start-up as a password that does not open,
// and a Start with its empty field says that again rather than asking as for a new file.
TEST_F(WindowTest, APasswordThatDoesNotOpenIsSaidAsSuch) {
    platform::SodiumProtector otherUser{dir / "other" / "password.key", "machine"};
    const auto stored = platform::ProtectPassword(otherUser, "secret");
    WriteFile(settings, "[Auth]\nType=1\nLogin=pilot\nPass=" + stored + "\n");
    Open();
    EXPECT_EQ(Ui().PassEdit->text(), "");
    EXPECT_NE(StatusWhole().indexOf("пароль в файле не открывается"), -1)
        << StatusWhole().toStdString();
    Ui().StartButton->click();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_NE(boxes.Shown()[0].text.indexOf("пароль в файле не открывается"), -1)
        << boxes.Shown()[0].text.toStdString();
    EXPECT_NE(ReadFile(settings).find("Pass=" + stored), std::string::npos)
        << "the stored password stays";
    Ui().LoginEdit->clear();
    Ui().StartButton->click();
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[1].text, "Сначала введите ваш логин и пароль!") << "no login either";
}

// Values longer than the fields take by typing come from the file whole and go back whole.
TEST_F(WindowTest, LongLoadedValuesAreShownAndSavedWhole) {
    WriteFile(settings, "[Auth]\nType=0\nLogin=pilot\nPass=plain\n[Options]\nServices=012\n"
                        "Transits=+10\nMainPause=099\n");
    Open();
    EXPECT_EQ(Ui().ServiceEdit->text(), "012");
    EXPECT_EQ(Ui().TransitEdit->text(), "+10");
    EXPECT_EQ(Ui().TimerEdit->text(), "099");
    Ui().TimerEdit->setCursorPosition(3);
    QTest::keyClicks(Ui().TimerEdit, "5");
    EXPECT_EQ(Ui().TimerEdit->text(), "099") << "not lengthened by typing";
    EXPECT_EQ(Ui().TransitEdit->maxLength(), 3);
    EXPECT_EQ(Ui().ServiceEdit->maxLength(), 3);
    Ui().PageControl->setCurrentWidget(Ui().SettingsPage);
    Ui().StartButton->click();
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_EQ(form->Session().MainTimer().Interval(), 100u * 60000u);
    const auto saved = ReadFile(settings);
    for (const char* line : {"Services=012", "Transits=+10", "MainPause=099"})
        EXPECT_NE(saved.find(line), std::string::npos) << line;
}

// A settings file that is there but cannot be read is said at start-up (naming the file
// and what is wrong) and again at every Start, and never read as empty or written over.
TEST_F(WindowTest, ASettingsFileThatCannotBeReadIsSaidAndNeverWrittenOver) {
    using namespace std::string_literals;
    const std::string good = "; mine\n[Auth]\nType=1\nLogin=pilot\nPass=plain\n[Other]\nKeep=1\n";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string reason;
    } cases[] = {
        {"a directory", [&] { std::filesystem::create_directory(settings); },
         "это папка, а не файл"},
        {"a link that goes round",
         [&] { std::filesystem::create_symlink("settings.ini", settings); },
         "символические ссылки идут по кругу"},
        {"a name too long", [&] { settings = dir / std::string(300, 'n').append(".ini"); },
         "слишком длинное имя файла"},
        {"2 MiB", [&] { WriteFile(settings, good + std::string(2 << 20, ';')); },
         "слишком большой"},
        {"NUL bytes", [&] { WriteFile(settings, good + "Login=a\0b\n"s); }, "нулевые байты"},
        {"UTF-16", [&] { WriteFile(settings, "\xFF\xFE[\0A\0u\0t\0h\0]\0"s); }, "UTF-16"},
        {"no permission",
         [&] {
             WriteFile(settings, good);
             ::chmod(settings.c_str(), 0);
         },
         "нет прав доступа"},
    };
    const auto usual = settings;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings = usual;
        std::filesystem::remove_all(settings);
        c.make();
        if (std::string(c.name) == "no permission" && ::access(settings.c_str(), R_OK) == 0)
            continue; // root reads every file
        std::error_code ec;
        const bool regular = std::filesystem::is_regular_file(settings, ec);
        const auto bytesBefore = regular ? ReadFile(settings) : "";
        Open();
        EXPECT_NE(StatusWhole().indexOf(QString::fromStdString(settings.string())), -1)
            << StatusWhole().toStdString();
        EXPECT_NE(StatusWhole().indexOf(QString::fromStdString(c.reason)), -1)
            << StatusWhole().toStdString();
        // Said in Russian: no Latin letters but the file's name and the encodings'.
        QString words = StatusWhole();
        words.remove(QString::fromStdString(settings.string()));
        words.remove(QRegularExpression("UTF-(8|16)"));
        EXPECT_FALSE(words.contains(QRegularExpression("[A-Za-z]"))) << StatusWhole().toStdString();
        Ui().LoginEdit->setText("typed");
        Ui().PassEdit->setText("typed");
        Ui().PageControl->setCurrentWidget(Ui().SettingsPage);
        boxes.ClearShown();
        Ui().StartButton->click();
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_NE(boxes.Shown()[0].text.indexOf(QString::fromStdString(c.reason)), -1);
        EXPECT_TRUE(Ui().StartButton->isEnabled());
        EXPECT_EQ(form->Session().Cycle().State().LoginPhase, 0);
        if (regular) {
            ::chmod(settings.c_str(), 0600);
            EXPECT_EQ(ReadFile(settings), bytesBefore) << "the file's bytes stay";
        }
    }

    settings = usual;

    // Once the file reads again, the next Start loads it (what the user saved wins over
    // the defaults shown) and asks for Start once more; the one after that starts.
    std::filesystem::remove_all(settings);
    std::filesystem::create_directory(settings);
    Open();
    std::filesystem::remove_all(settings);
    WriteFile(settings, good);
    Ui().PageControl->setCurrentWidget(Ui().SettingsPage);
    boxes.ClearShown();
    Ui().StartButton->click();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].icon, app::MessageBoxes::Icon::Information);
    EXPECT_EQ(Ui().LoginEdit->text(), "pilot");
    EXPECT_EQ(Status(), "Настройки успешно загружены.");
    EXPECT_EQ(ReadFile(settings), good);
    Ui().StartButton->click();
    EXPECT_EQ(form->Session().Cycle().State().LoginPhase, 1);
    EXPECT_NE(ReadFile(settings).find("[Other]\nKeep=1\n"), std::string::npos);
}

// A key found and a login that needs the user are told beside the icon too, once each:
// the window may be hidden in the notification area.
TEST_F(WindowTest, KeysAndLoginRequestsAreToldBesideTheIcon) {
    Open();
    form->Session().Listeners().KeysCounted(u"Найдено ключей: 1");
    form->Session().Host().ShowLoginMessage(
        u"Для входа в игру, нажмите кнопку 'Войти' на странице игры.", [] {});
    EXPECT_EQ(trayMessages,
              (QStringList{"Найдено ключей: 1",
                           "Для входа в игру, нажмите кнопку 'Войти' на странице игры."}));
    EXPECT_EQ(boxes.Shown().size(), 1u) << "the login message's box as before";
    EXPECT_EQ(form->StatusPanel(1).text(), "Найдено ключей: 1");
}

TEST_F(WindowTest, PassCheckTogglesTheMask) {
    Open();
    auto& ui = Ui();
    ui.PassEdit->setText("secret");
    ui.PassCheck->click();
    EXPECT_EQ(ui.PassEdit->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(ui.PassCheck->text(), "Скрыть");
    ui.PassCheck->click();
    EXPECT_EQ(ui.PassEdit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(ui.PassCheck->text(), "Показать");
    EXPECT_EQ(ui.PassEdit->text(), "secret");
}

TEST_F(WindowTest, CloseRequestHidesToTheTrayOrEndsWhereThereIsNone) {
    Open();
    form->show();
    QCloseEvent event;
    if (!app::TrayIcon::Available()) {
        // Offscreen there is no notification area: closing is the only way out, so it ends.
        int ended = -1;
        QTimer::singleShot(0, [&] {
            QApplication::sendEvent(form.get(), &event);
            QTimer::singleShot(2000, [] { QCoreApplication::exit(7); }); // not reached if it ended
        });
        ended = QCoreApplication::exec();
        EXPECT_TRUE(event.isAccepted());
        EXPECT_EQ(ended, 0);
        return;
    }
    QApplication::sendEvent(form.get(), &event);
    EXPECT_FALSE(event.isAccepted());
    EXPECT_FALSE(form->isVisible());
    form->RestoreFromTray();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
}

TEST_F(WindowTest, CloseInTheMenuEndsTheLoopWithoutAskingTheWindow) {
    Open();
    form->show();
    QTimer::singleShot(0, [&] { form->Tray().N1()->trigger(); });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(7); }); // a guard, never reached
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(form->isVisible()) << "the close request was not asked";
}

TEST_F(WindowTest, TrayHintOfSixtyFourCharactersIsNotTaken) {
    Open();
    EXPECT_TRUE(form->Tray().SetHint(QString(63, 'a')));
    EXPECT_FALSE(form->Tray().SetHint(QString(64, 'b')));
    EXPECT_EQ(form->Tray().Hint(), QString(63, 'a'));
}

// The number fields take digits only as they are typed, two at most; what the file gave
// them is shown whole and can be typed over.
TEST_F(WindowTest, TheNumberFieldsTakeDigitsOnlyAsTheyAreTyped) {
    Open();
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {
        {"12", "12"},  {"7", "7"},  {"a1", "1"}, {"-5", "5"}, {"1.5", "15"},
        {"123", "12"}, {" 7", "7"}, {"0x", "0"}, {"+", ""},
    };
    for (QLineEdit* edit : {Ui().ServiceEdit, Ui().TransitEdit, Ui().TimerEdit}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(edit->objectName().toStdString() + " typed '" + c.typed + "'");
            edit->clear();
            QTest::keyClicks(edit, QString::fromUtf8(c.typed));
            EXPECT_EQ(edit->text(), QString::fromUtf8(c.shown));
        }
        // Letters and digits of other scripts, as a Russian keyboard gives them.
        edit->clear();
        for (const QString& key : {QString("в"), QString("٣"), QString("4")})
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, key, Qt::NoModifier);
        EXPECT_EQ(edit->text(), "4");
        EXPECT_EQ(edit->maxLength(), 2);
    }

    // A value from the file that typing could not give stays; it is deleted or typed over,
    // and no letter is typed into it.
    WriteFile(settings, "[Options]\nMainPause=ab\nServices=+10\n");
    Open();
    auto* pause = Ui().TimerEdit;
    EXPECT_EQ(pause->text(), "ab");
    EXPECT_EQ(Ui().ServiceEdit->text(), "+10");
    pause->selectAll();
    QTest::keyClicks(pause, "x");
    EXPECT_EQ(pause->text(), "ab");
    pause->setCursorPosition(2);
    QTest::keyClick(pause, Qt::Key_Backspace);
    EXPECT_EQ(pause->text(), "a");
    QTest::keyClicks(pause, "5");
    EXPECT_EQ(pause->text(), "a");
    pause->selectAll();
    QTest::keyClicks(pause, "9");
    EXPECT_EQ(pause->text(), "9");
    QTest::keyClicks(pause, "b");
    EXPECT_EQ(pause->text(), "9");
    Ui().ServiceEdit->setCursorPosition(0);
    QTest::keyClick(Ui().ServiceEdit, Qt::Key_Delete);
    EXPECT_EQ(Ui().ServiceEdit->text(), "10");
}

// The status panel as the program shows it, under its style sheet and in Tahoma, for which
// the short forms are chosen: the program's own long texts in a shorter form that fits it,
// the bot's step texts as they are, and the whole text on hovering.
struct StatusPanelTest : WindowTest {
    void SetUp() override {
        if (!app::ProvideTahoma())
            GTEST_SKIP() << "the short forms are chosen for Tahoma (fonts-wine)";
        QFile style(QStringLiteral(":/styles/Amakrits.qss"));
        ASSERT_TRUE(style.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
    }
    void TearDown() override { qApp->setStyleSheet(QString()); }

    void OpenPanel() {
        form.reset(); // the window before lets go of the journal first
        Open();
        QLabel& panel = form->StatusPanel(0);
        panel.ensurePolished();
        ASSERT_EQ(panel.font().family(), "Tahoma");
        ASSERT_EQ(panel.width(), 230);
        room = panel.contentsRect().width();
    }
    int Width(const QString& text) {
        return QFontMetrics(form->StatusPanel(0).font()).horizontalAdvance(text);
    }
    // The panel shows `shown` within its room, and on hovering the whole text, one that
    // would not fit.
    void ExpectShown(const QString& whole, const QString& shown) {
        EXPECT_EQ(StatusWhole().toStdString(), whole.toStdString());
        EXPECT_GT(Width(whole), room) << "a text that would be cut";
        EXPECT_EQ(Status().toStdString(), shown.toStdString());
        EXPECT_LE(Width(Status()), room);
    }

    int room = 0;
};

// The bot's own retry path, on a page that does not load: each try's pause and reason as
// the panel shows them, the reloads between, and the step left for the main tick at last.
// The short forms come from what the bot said, not from its words: a retry text worded
// otherwise is still shortened the same way.
TEST_F(StatusPanelTest, TheBotsRetriesAreShortenedAsTheBotSaysThem) {
    OpenPanel();
    FakeBridge bridge;
    FakeHost host;
    FakeCycle cycle{bridge, host,
                    bot::BotConfig{sites::Portal, u"Playport", sites::Game, sites::PortalGame}};
    cycle.AddListener(form->Session().Listeners());
    bot::BotState& state = cycle.State();
    state.BaseUrl = sites::PortalGame;
    state.TargetUrl = sites::PortalGame + u"/runways";
    SetPhases(state, {.service = 1, .step = 1});
    using Kind = browser::LoadOutcome::Kind;
    const auto load = [](Kind kind, int status) {
        return browser::LoadOutcome{.kind = kind,
                                    .httpStatus = status,
                                    .url = sites::PortalGame + u"/runways",
                                    .title = u"Аэропорт",
                                    .error = {}};
    };
    const struct {
        const char* name;
        browser::LoadOutcome load;
        const char* whole;
        const char* shown;
        const char* reload; // the next try, said when the pause ends; none after the last
    } tries[] = {
        {"no connection", load(Kind::Failed, 0), "Повтор через 5 с (нет связи с сервером)",
         "Повтор через 5 с: нет связи с сервером", "Повторная загрузка (попытка 2)..."},
        {"a server error", load(Kind::Failed, 503), "Повтор через 20 с (ошибка сервера 503)",
         "Повтор через 20 с: ошибка сервера 503", "Повторная загрузка (попытка 3)..."},
        {"a render process gone", load(Kind::RendererGone, 0),
         "Повтор через 60 с (процесс страницы завершился)", "Повтор через 60 с: сбой страницы",
         "Повторная загрузка (попытка 4)..."},
        {"no end in time", load(Kind::NeverCompleted, 0),
         "Ждем следующего цикла: страница не загрузилась (страница не загрузилась вовремя)",
         "Ждем следующего цикла: нет ответа", nullptr},
    };
    for (const auto& t : tries) {
        SCOPED_TRACE(t.name);
        cycle.WebDocumentComplete(t.load);
        ExpectShown(QString::fromUtf8(t.whole), QString::fromUtf8(t.shown));
        ASSERT_EQ(host.retryTimer > 0, t.reload != nullptr);
        if (!t.reload)
            break;
        host.retryTimer = 0; // the pause ends
        cycle.RetryTimerTimer();
        EXPECT_EQ(Status(), QString::fromUtf8(t.reload));
        EXPECT_EQ(StatusWhole(), QString::fromUtf8(t.reload));
    }
    // What the bot said is what bot.log has.
    const auto log = ReadFile(form->Session().Log().Path());
    for (const auto& t : tries)
        EXPECT_NE(log.find(std::string("status ") + t.whole), std::string::npos) << t.whole;

    // A server's answer that is no error, left for the main tick in fewer words; and a
    // reason of the bot's own, which has no fewer: the form without it.
    cycle.MainTimerTimer();
    for (int i = 0; i < bot::MaxRetries; ++i) {
        cycle.WebDocumentComplete(load(Kind::Failed, 429));
        ASSERT_GT(host.retryTimer, 0);
        host.retryTimer = 0;
        cycle.RetryTimerTimer();
    }
    cycle.WebDocumentComplete(load(Kind::Failed, 429));
    ExpectShown("Ждем следующего цикла: страница не загрузилась (ответ сервера 429)",
                "Ждем следующего цикла: ответ 429");
    cycle.MainTimerTimer();
    bridge.onRead = [] { throw browser::PageNotLoadedError("window.document.body is null"); };
    cycle.WebDocumentComplete(load(Kind::Succeeded, 200));
    ExpectShown("Повтор через 5 с (страница пришла не полностью)", "Повтор через 5 с");
}

// What the settings file held, as its load says it.
TEST_F(StatusPanelTest, TheSettingsLoadIsShortenedByItsOutcome) {
    const struct {
        const char* name;
        std::string file;
        const char* shown;
    } cases[] = {
        {"a pause out of range", "[Options]\nMainPause=2147483647\n",
         "Неверное значение в файле, взято 7"},
        {"a threshold below one", "[Options]\nServices=-1\n", "Неверное значение в файле, взято 5"},
        {"a switch neither 0 nor 1", "[Options]\nWorkHours=7\n",
         "Неверное значение в файле, взято 0"},
        {"two times that are no times", "[Options]\nWorkHours=1\nWorkFrom=25:00\nWorkTo=x\n",
         "Неверные значения в файле настроек"},
        {"a file too large", std::string(platform::IniFile::MaxBytes + 1, ';'),
         "Файл настроек не прочитан"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(settings, c.file);
        OpenPanel();
        EXPECT_GT(Width(StatusWhole()), room) << StatusWhole().toStdString();
        EXPECT_EQ(Status().toStdString(), c.shown) << StatusWhole().toStdString();
        EXPECT_LE(Width(Status()), room);
    }

    // A note with no value taken (a password sealed by another user) has no shorter form:
    // cut at its end, and said so.
    platform::SodiumProtector otherUser{dir / "other" / "password.key", "machine"};
    WriteFile(settings, "[Auth]\nType=1\nLogin=pilot\nPass=" +
                            platform::ProtectPassword(otherUser, "secret") + "\n");
    OpenPanel();
    EXPECT_TRUE(Status().endsWith(QChar(0x2026))) << Status().toStdString();
    EXPECT_TRUE(StatusWhole().startsWith(Status().chopped(1))) << StatusWhole().toStdString();
    EXPECT_LE(Width(Status()), room);
}

// The other statuses of the bot's that have a shorter form, each as the bot says it, and
// the step texts and short ones, which stay as they are, fit or not.
TEST_F(StatusPanelTest, EveryLongStatusHasAFormThatFits) {
    OpenPanel();
    using bot::StatusKind;
    using bot::StatusOf;
    const struct {
        bot::Status status;
        const char* whole;
        const char* shown;
    } own[] = {
        {bot::Status::OutsideHours(u"11:00"), "Вне рабочего времени, продолжим в 11:00.",
         "Вне рабочих часов, продолжим в 11:00"},
        {bot::Status::PageChanged(u"/runways", u"Сервис"),
         "Страница игры не такая, как ожидалось: на /runways нет «Сервис».",
         "Страница изменилась: нет «Сервис»"},
        {bot::Status::PageChanged(u"/dispatcher", u"Диспетчерская"),
         "Страница игры не такая, как ожидалось: на /dispatcher нет «Диспетчерская».",
         "Нет «Диспетчерская» на /dispatcher"},
        {bot::Status::PageChanged(u"/dispatcher", u"allowAllLink"),
         "Страница игры не такая, как ожидалось: на /dispatcher нет ссылки «Принять все» "
         "(allowAllLink).",
         "Нет ссылки «Принять все»"},
        {StatusOf(StatusKind::PagesAsExpected), "Страницы игры снова такие, как ожидалось.",
         "Страницы игры снова в порядке."},
        {StatusOf(StatusKind::LoginRefused), "Неверный логин или пароль. Бот остановлен.",
         "Стоп: неверный логин или пароль"},
        {bot::Status::RewardLookAgain(20, 1, 3),
         "Награды еще нет, смотрим снова через 20 с (1 из 3)",
         "Награды нет, снова через 20 с (1 из 3)"},
        {StatusOf(StatusKind::SessionEnded), "Сессия завершена, авторизуемся заново...",
         "Сессия завершена, входим заново..."},
    };
    for (const auto& c : own) {
        SCOPED_TRACE(c.whole);
        form->Session().Listeners().StatusSaid(c.status);
        ExpectShown(QString::fromUtf8(c.whole), QString::fromUtf8(c.shown));
    }

    const struct {
        bot::Status status;
        const char* text;
    } kept[] = {
        {StatusOf(StatusKind::CheckingTransits), "Проверяем наличие транзитных самолетов..."},
        {StatusOf(StatusKind::CheckingProfit), "Проверяем наличие прибыли сервиса..."},
        {bot::Status::PortalLogin(u"Портал Игр Очень Длинное Название"),
         "Авторизуемся на Портал Игр Очень Длинное Название..."},
        {bot::Status::ProfitNotReady(u"5"), "Прибыль 5 фирм еще не доступна..."},
        {bot::Status::TransitsNotReady(u"15"), "15 транзита(ов) еще не доступны..."},
        {bot::Status::Step(u"Отправляем самолеты..."), "Отправляем самолеты..."},
        {StatusOf(StatusKind::Stopped), "Бот остановлен."},
        {bot::Status::Reloading(2), "Повторная загрузка (попытка 2)..."},
        {StatusOf(StatusKind::NoReward), "Награды нет, ждем следующего цикла"},
        {StatusOf(StatusKind::LoginFailed), "Вход не удался, авторизуемся заново..."},
    };
    for (const auto& c : kept) {
        SCOPED_TRACE(c.text);
        form->Session().Listeners().StatusSaid(c.status);
        EXPECT_EQ(Status(), QString::fromUtf8(c.text));
        EXPECT_EQ(StatusWhole(), QString::fromUtf8(c.text));
    }
}

// "Показать окно" in the icon's menu, above the bot's own item, brings the window back as a
// left click on the icon does.
TEST_F(WindowTest, ShowWindowInTheMenuBringsTheWindowBack) {
    Open();
    const auto actions = form->Tray().Popup()->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[0], form->Tray().ShowAction());
    EXPECT_EQ(actions[0]->text(), "Показать окно");
    EXPECT_EQ(actions[1], form->Tray().BotAction());
    form->showMinimized();
    form->hide();
    form->Tray().ShowAction()->trigger();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
    EXPECT_EQ(Ui().PageControl->currentWidget(), Ui().MainPage) << "on the tab it was on";
}

// The page let go while the window is hidden shows a note in its place once the window is
// back, until the next load brings a page; clicks reach the view again then.
TEST_F(WindowTest, ALetGoPageShowsANoteUntilTheNextLoad) {
    Open();
    Ui().PageControl->setCurrentWidget(Ui().WebPage);
    QLabel& note = form->RestNote();
    EXPECT_EQ(note.parentWidget(), Ui().WebPage);
    EXPECT_TRUE(note.testAttribute(Qt::WA_TransparentForMouseEvents));

    // Never while the page is live.
    form->RestoreFromTray();
    EXPECT_FALSE(note.isVisible());
    form->hide();

    form->StopBot(
        tarmaq::notify::StopBy::Button); // the page is let go as between cycles, the window hidden
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Session().Bridge().Resting(); }, 20000));
    form->RestoreFromTray();
    EXPECT_TRUE(note.isVisible());
    EXPECT_EQ(note.geometry(), Ui().WebPage->rect());
    EXPECT_EQ(note.text(), "Страница игры выгружена из памяти, пока бот остановлен.\n"
                           "Она откроется снова, когда бот начнет работу.");
    // Shown again and again until a page comes.
    form->hide();
    form->RestoreFromTray();
    EXPECT_TRUE(note.isVisible());

    form->Session().Bridge().NavigateTo(u"data:text/html,<button>x</button>");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !note.isVisible(); }, 20000));
    const QPoint middle = Ui().WebPage->rect().center();
    QWidget* under = Ui().WebPage->childAt(middle);
    ASSERT_NE(under, nullptr);
    EXPECT_NE(under, &note);
    EXPECT_TRUE(Ui().Web == under || Ui().Web->isAncestorOf(under)) << "clicks go to the view";
}

// The engine reads its switches from the environment and the command line: the ones that
// open the page to other programs (remote debugging, the engine's logs) are taken out.
TEST(EngineSwitches, DebuggingAndLoggingAreDropped) {
    const auto before = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("QTWEBENGINE_REMOTE_DEBUGGING", "9222");
    qputenv(
        "QTWEBENGINE_CHROMIUM_FLAGS",
        "--remote-debugging-port=9222 --disable-gpu --enable-logging=stderr --v=1 --vmodule=*=3 "
        "--remote-debugging-pipe --log-file=/tmp/x");
    browser::PrepareEngineEnvironment();
    EXPECT_FALSE(qEnvironmentVariableIsSet("QTWEBENGINE_REMOTE_DEBUGGING"));
    const auto flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    EXPECT_TRUE(flags.startsWith("--disable-gpu ")) << flags.toStdString();
    for (const char* dropped : {"remote-debugging", "logging", "--v=", "vmodule", "log-file"})
        EXPECT_FALSE(flags.contains(dropped)) << dropped;
    EXPECT_TRUE(flags.contains("--disable-background-networking"));
    // Without switches of the user's, the engine's own are there, the GPU off among them.
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    browser::PrepareEngineEnvironment();
    for (const char* own : {"--disable-gpu", "--disable-background-networking", "--no-first-run"})
        EXPECT_TRUE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' ').contains(own)) << own;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", before); // the other tests' engine keeps its own
    // No OpenGL from the X11 connection, unless the user asks for it.
    const auto glBefore = qgetenv("QT_XCB_GL_INTEGRATION");
    qunsetenv("QT_XCB_GL_INTEGRATION");
    browser::PrepareEngineEnvironment();
    EXPECT_EQ(qgetenv("QT_XCB_GL_INTEGRATION"), "none");
    qputenv("QT_XCB_GL_INTEGRATION", "xcb_glx");
    browser::PrepareEngineEnvironment();
    EXPECT_EQ(qgetenv("QT_XCB_GL_INTEGRATION"), "xcb_glx");
    qputenv("QT_XCB_GL_INTEGRATION", glBefore);

    char a0[] = "tarmaq-bot", a1[] = "--remote-debugging-port=9222", a2[] = "--settings",
         a3[] = "x.ini", a4[] = "--enable-logging", a5[] = "-remote-debugging-pipe";
    char* argv[] = {a0, a1, a2, a3, a4, a5, nullptr};
    int argc = 6;
    browser::DropEngineDebugSwitches(argc, argv);
    ASSERT_EQ(argc, 3);
    EXPECT_STREQ(argv[1], "--settings");
    EXPECT_STREQ(argv[2], "x.ini");
    EXPECT_EQ(argv[3], nullptr);
}

// What a later start's --set wrote is taken into the controls at once: the keys it names,
// the rest as the user left them; every value where the file could not be read till now
// (the controls kept their defaults, which a Start would write over the rest); none, with
// the reason, where it cannot be read now.
TEST_F(WindowTest, KeysSetByALaterStartAreTakenIntoTheControls) {
    using namespace std::string_literals;
    const auto save = [&](const char* login, const char* pause) {
        shell::SettingsValues values;
        values.type = 1;
        values.login = login;
        values.pass = "pw";
        values.services = "3";
        values.mainPause = pause;
        shell::SaveSettings(settings, values, protector);
    };
    struct Case {
        const char* name;
        std::function<void()> atStart;
        std::function<void()> thenWritten;
        bool taken;
        const char* services; // the field the user typed into, after the file was taken
        const char* login;
        const char* pause;
    } const cases[] = {
        {"read at start", [&] { save("pilot", "7"); }, [&] { save("x", "9"); }, true, "5", "x",
         "9"},
        {"unread till now", [&] { WriteFile(settings, "[Auth]\nLogin=a\0b\n"s); },
         [&] {
             std::filesystem::remove(settings); // mended by hand
             save("x", "9");
         },
         true, "3", "x", "9"},
        {"unread now", [&] { save("pilot", "7"); },
         [&] { WriteFile(settings, "[Auth]\nLogin=a\0b\n"s); }, false, "5", "pilot", "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(settings);
        c.atStart();
        Open();
        Ui().ServiceEdit->setText("5");
        c.thenWritten();
        const auto refused = form->TakeSettingsFromFile({"Login", "MainPause"});
        EXPECT_EQ(!refused, c.taken) << (refused ? refused->toStdString() : "");
        if (refused) {
            EXPECT_NE(refused->indexOf("нулевые байты"), -1) << refused->toStdString();
        }
        EXPECT_EQ(Ui().LoginEdit->text(), c.login);
        EXPECT_EQ(Ui().TimerEdit->text(), c.pause);
        EXPECT_EQ(Ui().ServiceEdit->text(), c.services);
    }
}

// --status names the span of each figure, and the bot's last notice stays only until the
// bot works in the game again, but for a page change, which stays while the pages do.
TEST_F(WindowTest, TheStatusSaysWhatEachFigureCountsAndDropsAnOldNotice) {
    Open();
    auto& listeners = form->Session().Listeners();
    const auto notice = [&] { return form->Session().Status().Json(true)["last_notice"]; };
    const QString plain = app::StatusReport::PlainText(form->Session().Status().Json(true));
    EXPECT_TRUE(plain.contains("Найдено ключей с запуска программы: 0")) << plain.toStdString();
    EXPECT_TRUE(plain.contains("Сегодня по журналу: ")) << plain.toStdString();

    const struct {
        const char* name;
        std::function<void()> told;
        bool staysAfterWork;
    } cases[] = {
        {"a refused login", [&] { listeners.LoginRefused(); }, false},
        {"the pages back", [&] { listeners.PagesAsExpected(); }, false},
        {"a page that changed",
         [&] { listeners.PageChanged(u"/service", u"profitAllLink", u"copy1.html"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.told();
        ASSERT_TRUE(notice().isObject());
        EXPECT_TRUE(app::StatusReport::PlainText(form->Session().Status().Json(true))
                        .contains("Последнее сообщение бота ("));
        listeners.CountRead(bot::Section::Service, 3, false); // a cycle reads the game's page
        EXPECT_EQ(notice().isObject(), c.staysAfterWork);
    }
}
