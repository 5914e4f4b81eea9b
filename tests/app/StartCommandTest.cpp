#include "FormFixture.h"

#include "IniFile.h"
#include "TarmaqConfig.h"
#include "Utf8.h"

#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

using namespace tarmaq;
using namespace tarmaq::test;
using app::MessageBoxes;

namespace {

const std::u16string GameUrl = text::Utf8ToUtf16(config::GameUrl);
const std::u16string PortalGameUrl = text::Utf8ToUtf16(config::PortalGameUrl);
const std::u16string PortalUrl = text::Utf8ToUtf16(config::PortalUrl);

struct StartTest : FormFixture {
    app::TForm1& Ready(int item, const QString& pause = "7") {
        // A stored Type below 0 is the only way to have no item selected.
        std::filesystem::remove(settings);
        if (item < 0)
            WriteFile(settings, "[Auth]\nType=-1\n");
        Open();
        if (item >= 0)
            form->AuthButtons().button(item)->setChecked(true);
        Ui().LoginEdit->setText("pilot");
        Ui().PassEdit->setText("pw&1");
        Ui().TimerEdit->setText(pause);
        Ui().PageControl->setCurrentWidget(Ui().SettingsPage);
        return *form;
    }
    bot::BotState& State() { return form->Session().Cycle().State(); }
    std::vector<QString> BoxTexts() {
        std::vector<QString> texts;
        for (const auto& box : boxes.Shown())
            texts.push_back(box.text);
        return texts;
    }
    void ExpectStarted() {
        EXPECT_EQ(State().LoginPhase, 1);
        EXPECT_EQ(Ui().PageControl->currentWidget(), Ui().WebPage);
        EXPECT_TRUE(form->BotRunning());
        EXPECT_EQ(Ui().StartButton->text(), "Стоп") << "and it stops the bot";
        EXPECT_EQ(form->Tray().BotAction()->text(), "Остановить бота");
        EXPECT_FALSE(Ui().SettingsPage->isEnabled());
    }
    void ExpectNotStarted() {
        EXPECT_EQ(State().LoginPhase, 0);
        EXPECT_FALSE(form->BotRunning());
        EXPECT_EQ(Ui().StartButton->text(), "Старт");
        EXPECT_EQ(form->Tray().BotAction()->text(), "Запустить бота");
        EXPECT_TRUE(Ui().SettingsPage->isEnabled());
        EXPECT_FALSE(form->Session().MainTimer().Enabled());
    }
};

} // namespace

TEST_F(StartTest, LoginAndPasswordAreRequired) {
    for (const auto& [login, pass] : {std::pair{"a", ""}, std::pair{"", "pw"}}) {
        Open();
        Ui().LoginEdit->setText(login);
        Ui().PassEdit->setText(pass);
        boxes.ClearShown();
        Ui().StartButton->click();
        EXPECT_EQ(BoxTexts(), std::vector<QString>{"Сначала введите ваш логин и пароль!"});
        EXPECT_EQ(boxes.Shown()[0].icon, MessageBoxes::Icon::Stop);
        EXPECT_EQ(Ui().PageControl->currentWidget(), Ui().MainPage);
        EXPECT_FALSE(std::filesystem::exists(settings));
        ExpectNotStarted();
    }
}

TEST_F(StartTest, SettingsQuestionAnsweredNo) {
    Ready(0);
    Ui().PageControl->setCurrentWidget(Ui().MainPage);
    boxes.Script({MessageBoxes::Answer::No});
    Ui().StartButton->click();
    EXPECT_EQ(BoxTexts(),
              std::vector<QString>{
                  "Сначала необходимо настроить бота.\nВы уже посетили раздел настроек?"});
    EXPECT_EQ(boxes.Shown()[0].icon, MessageBoxes::Icon::Warning);
    EXPECT_EQ(boxes.Shown()[0].buttons, MessageBoxes::Buttons::YesNo);
    EXPECT_EQ(Ui().PageControl->currentWidget(), Ui().SettingsPage);
    EXPECT_FALSE(std::filesystem::exists(settings));
    ExpectNotStarted();
}

TEST_F(StartTest, SettingsQuestionAnsweredYesRunsTheCommandOnce) {
    Ready(0);
    Ui().PageControl->setCurrentWidget(Ui().AboutPage);
    boxes.Script({MessageBoxes::Answer::Yes});
    Ui().StartButton->click();
    EXPECT_EQ(boxes.Shown().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(settings));
    ExpectStarted();
    EXPECT_EQ(Status(), "Начинаем авторизацию...");
}

TEST_F(StartTest, StopThenStartAgainFromTheLoginPage) {
    Ready(1);
    Ui().StartButton->click();
    ExpectStarted();
    form->Session().TransitTimer().SetEnabled(true);
    Ui().StartButton->click(); // "Стоп"
    ExpectNotStarted();
    EXPECT_FALSE(form->Session().TransitTimer().Enabled());
    EXPECT_EQ(Status(), "Бот остановлен.");
    EXPECT_TRUE(form->Session().Cycle().Stopped());

    // Start again, from the icon's menu this time: the whole command, settings saved.
    Ui().TimerEdit->setText("3");
    form->Tray().BotAction()->trigger();
    ExpectStarted();
    EXPECT_EQ(State().TargetUrl, PortalUrl + u"/registration/?r=reg/loginform");
    EXPECT_EQ(platform::IniFile(settings).ReadString("Options", "MainPause"), "3");
    EXPECT_EQ(form->Session().MainTimer().Interval(), 240000u);
    form->Tray().BotAction()->trigger();
    ExpectNotStarted();
}

TEST_F(StartTest, WaysIn) {
    struct Case {
        int item;
        std::u16string base, target;
    } cases[] = {
        {0, GameUrl, GameUrl + u"/login"},
        {1, PortalGameUrl, PortalUrl + u"/registration/?r=reg/loginform"},
        {-1, u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        Ready(c.item);
        Ui().StartButton->click();
        EXPECT_TRUE(boxes.Shown().empty());
        EXPECT_EQ(State().BaseUrl, c.base);
        EXPECT_EQ(State().TargetUrl, c.target);
        ExpectStarted();
        const QUrl requested = Ui().Web->page()->requestedUrl();
        EXPECT_EQ(requested.toString().toStdU16String(),
                  c.target.empty() ? u"about:blank" : c.target);
        const platform::IniFile ini(settings);
        EXPECT_EQ(ini.ReadInteger("Auth", "Type", 99), c.item);
        EXPECT_EQ(ini.ReadString("Auth", "Login"), "pilot");
        EXPECT_EQ(ini.ReadString("Options", "GetMoney"), "1");
        EXPECT_EQ(tarmaq::test::ReadFile(settings).find("pw&1"), std::string::npos);
    }
}

TEST_F(StartTest, PauseSetsTheMainTimer) {
    struct Case {
        const char* pause;
        std::uint32_t interval;
    } cases[] = {{"7", 8 * 60000u}, {"0", 60000u}, {"99", 100 * 60000u}, {" 5", 6 * 60000u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pause);
        Ready(0, c.pause);
        Ui().StartButton->click();
        EXPECT_TRUE(boxes.Shown().empty());
        EXPECT_TRUE(form->Session().MainTimer().Enabled());
        EXPECT_EQ(form->Session().MainTimer().Interval(), c.interval);
        EXPECT_TRUE(form->Session().MainTimer().Ticking());
        ExpectStarted();
    }
}

// Both ends of the range, and a number written as the Start reads it, start the bot in
// every field.
TEST_F(StartTest, EachFieldTakesAWholeNumberFromZeroToNinetyNine) {
    for (const char* field : {"ServiceEdit", "TransitEdit", "TimerEdit"})
        for (const char* value : {"0", "99", "x10"}) {
            SCOPED_TRACE(std::string(field) + "='" + value + "'");
            Ready(0);
            form->findChild<QLineEdit*>(field)->setText(value);
            Ui().StartButton->click();
            EXPECT_TRUE(boxes.Shown().empty());
            ExpectStarted();
        }
}

// A number that cannot be used is refused before anything starts: nothing saved, nothing
// navigated, no timer, Start still there to press once the field is right. Each field takes
// a whole number from 0 to 99.
TEST_F(StartTest, AFieldWithoutAUsableNumberStartsNothing) {
    const char* pause = "Пауза после выполнения всех действий (мин.)";
    const char* firms = "Минимум доступных фирм для сбора";
    const char* transits = "Минимум трантитов для приема";
    struct Case {
        const char* field;
        QString value;
        const char* label;
    } cases[] = {
        {"TimerEdit", "a", pause},           {"TimerEdit", "", pause},
        {"TimerEdit", "-1", pause},          {"TimerEdit", "-9", pause},
        {"TimerEdit", "100", pause},         {"TimerEdit", "2147483647", pause},
        {"TimerEdit", "99999999999", pause}, {"ServiceEdit", "", firms},
        {"ServiceEdit", "5 ", firms},        {"ServiceEdit", "-1", firms},
        {"ServiceEdit", "100", firms},       {"ServiceEdit", "a", firms},
        {"TransitEdit", "x", transits},      {"TransitEdit", "-1", transits},
        {"TransitEdit", "100", transits},    {"TransitEdit", "0x64", transits},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "='" + c.value.toStdString() + "'");
        Ready(1);
        // As wide as a field that took a long value from the file.
        form->findChild<QLineEdit*>(c.field)->setMaxLength(20);
        form->findChild<QLineEdit*>(c.field)->setText(c.value);
        boxes.ClearShown();
        Ui().StartButton->click();
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].icon, MessageBoxes::Icon::Stop);
        EXPECT_EQ(BoxTexts()[0],
                  QString("В поле \"%1\" на вкладке \"Настройки\" должно быть целое число "
                          "от 0 до 99, %2.")
                      .arg(QString::fromUtf8(c.label), c.value.isEmpty()
                                                           ? QString("а поле пустое")
                                                           : "а не '" + c.value + "'"));
        EXPECT_FALSE(std::filesystem::exists(settings)) << "nothing saved";
        EXPECT_EQ(State().TargetUrl, u"") << "nothing navigated";
        ExpectNotStarted();
        EXPECT_EQ(Ui().PageControl->currentWidget(), Ui().SettingsPage);
    }
}

// A pause in the file that the timer could never hold: said on load, the window shows the
// default, and the Start runs the main timer on it (and saves it).
TEST_F(StartTest, APauseTooBigInTheFileStartsOnTheDefault) {
    WriteFile(settings,
              "[Auth]\nType=0\nLogin=pilot\nPass=plain\n[Options]\nMainPause=2147483647\n");
    Open();
    EXPECT_EQ(StatusWhole(), "В файле настроек у MainPause значение 2147483647, взято 7.");
    EXPECT_EQ(Ui().TimerEdit->text(), "7");
    EXPECT_NE(ReadFile(settings).find("MainPause=2147483647"), std::string::npos)
        << "a load writes nothing";
    Ui().PageControl->setCurrentWidget(Ui().SettingsPage);
    Ui().StartButton->click();
    EXPECT_TRUE(boxes.Shown().empty());
    ExpectStarted();
    EXPECT_TRUE(form->Session().MainTimer().Enabled());
    EXPECT_TRUE(form->Session().MainTimer().Ticking());
    EXPECT_EQ(form->Session().MainTimer().Interval(), 480000u);
    EXPECT_EQ(platform::IniFile(settings).ReadString("Options", "MainPause"), "7");
}

TEST_F(StartTest, SettingsThatCannotBeWrittenStopTheCommand) {
    settings = dir / "no-such-dir" / "settings.ini";
    Ready(0);
    Ui().StartButton->click();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_NE(BoxTexts()[0].indexOf(QString::fromStdString(settings.string())), -1)
        << BoxTexts()[0].toStdString();
    EXPECT_EQ(Status(), "Сохраняем настройки...");
    EXPECT_EQ(State().BaseUrl, u"");
    ExpectNotStarted();
}

// The sound step only silences a click: a user key that cannot be found or opened is
// logged and the bot starts all the same.
TEST_F(StartTest, TheSoundStepNeverKeepsTheBotFromStarting) {
    hive = platform::MemoryHive{};
    hive.AddKey(u".DEFAULT");
    hive.AddKey(u"S-1-5-21-7-7-7-1002" + SoundPath, u"other.wav"); // another user's, last
    hive.SetCurrentUser(u"S-1-5-21-7-7-7-1001");
    Ready(1);
    Ui().StartButton->click();
    EXPECT_TRUE(boxes.Shown().empty());
    ExpectStarted();
    EXPECT_EQ(State().BaseUrl, PortalGameUrl);
    EXPECT_EQ(*hive.DefaultValue(u"S-1-5-21-7-7-7-1002" + SoundPath), u"other.wav");
    form.reset();
    EXPECT_NE(ReadFile(dir / "bot.log").find("S-1-5-21-7-7-7-1001\\AppEvents"), std::string::npos)
        << ReadFile(dir / "bot.log");
}

TEST_F(StartTest, OnlyTheRunningUsersSoundIsSilenced) {
    hive = platform::MemoryHive{};
    for (const auto* key : {u".DEFAULT", u"S-1-5-18", u"S-1-5-19", u"S-1-5-20"})
        hive.AddKey(key);
    hive.AddKey(u"S-1-5-21-7-7-7-1001" + SoundPath, u"a.wav");
    hive.AddKey(u"S-1-5-21-7-7-7-1001_Classes" + SoundPath, u"b.wav");
    hive.AddKey(u"S-1-5-21-7-7-7-1002" + SoundPath, u"c.wav");
    hive.SetCurrentUser(u"S-1-5-21-7-7-7-1001");
    Ready(0);
    Ui().StartButton->click();
    ExpectStarted();
    EXPECT_EQ(*hive.DefaultValue(u"S-1-5-21-7-7-7-1001" + SoundPath), u"");
    EXPECT_EQ(*hive.DefaultValue(u"S-1-5-21-7-7-7-1001_Classes" + SoundPath), u"b.wav");
    EXPECT_EQ(*hive.DefaultValue(u"S-1-5-21-7-7-7-1002" + SoundPath), u"c.wav");
}

// A pasted value can bring a line break: refused before anything starts, and the message
// never repeats what was typed (it may be the password).
TEST_F(StartTest, ALineBreakInLoginOrPasswordStartsNothing) {
    for (const auto& [field, label] :
         {std::pair{"LoginEdit", "Логин"}, std::pair{"PassEdit", "Пароль"}}) {
        SCOPED_TRACE(field);
        Ready(0);
        form->findChild<QLineEdit*>(field)->setText("pilot\n[Auth]\rType=1");
        boxes.ClearShown();
        Ui().StartButton->click();
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_NE(BoxTexts()[0].indexOf(QString("\"%1\"").arg(label)), -1)
            << BoxTexts()[0].toStdString();
        EXPECT_NE(BoxTexts()[0].indexOf("перевод строки"), -1);
        EXPECT_NE(BoxTexts()[0].indexOf("на вкладке \"Авторизация\""), -1)
            << "the tab the field is on";
        EXPECT_EQ(BoxTexts()[0].indexOf("pilot"), -1);
        EXPECT_FALSE(std::filesystem::exists(settings));
        ExpectNotStarted();
    }
}

// After the box about a bad field the user is taken to it: its tab, the field focused, the
// bad value selected to be typed over.
TEST_F(StartTest, TheBoxAboutABadFieldLeavesTheFocusInIt) {
    struct Case {
        const char* field;
        QString value;
        QWidget* (*startTab)(Ui::TForm1&);
        QWidget* (*fieldTab)(Ui::TForm1&);
    } cases[] = {
        {"TimerEdit", "ab", [](Ui::TForm1& ui) -> QWidget* { return ui.MainPage; },
         [](Ui::TForm1& ui) -> QWidget* { return ui.SettingsPage; }},
        {"ServiceEdit", "", [](Ui::TForm1& ui) -> QWidget* { return ui.AboutPage; },
         [](Ui::TForm1& ui) -> QWidget* { return ui.SettingsPage; }},
        {"TransitEdit", "x", [](Ui::TForm1& ui) -> QWidget* { return ui.SettingsPage; },
         [](Ui::TForm1& ui) -> QWidget* { return ui.SettingsPage; }},
        {"LoginEdit", "pi\nlot", [](Ui::TForm1& ui) -> QWidget* { return ui.SettingsPage; },
         [](Ui::TForm1& ui) -> QWidget* { return ui.MainPage; }},
        {"PassEdit", "pw\r1", [](Ui::TForm1& ui) -> QWidget* { return ui.WebPage; },
         [](Ui::TForm1& ui) -> QWidget* { return ui.MainPage; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "='" + c.value.toStdString() + "'");
        Ready(1);
        form->show();
        auto* edit = form->findChild<QLineEdit*>(c.field);
        edit->setText(c.value);
        Ui().PageControl->setCurrentWidget(c.startTab(Ui()));
        Ui().StartButton->setFocus();
        boxes.ClearShown();
        Ui().StartButton->click();
        ASSERT_EQ(boxes.Shown().size(), 1u) << "only the field's box, no question after it";
        EXPECT_EQ(Ui().PageControl->currentWidget(), c.fieldTab(Ui()));
        EXPECT_EQ(form->focusWidget(), edit);
        EXPECT_EQ(edit->selectedText(), c.value);
        ExpectNotStarted();
    }
}

// The icon's hint names the account, on its own line below "Tarmaq Bot", as loaded or as
// saved at the last Start; within the icon's 64 characters the next cycle goes first, then
// the account. The password is never in it.
TEST_F(StartTest, TheHintNamesTheAccountWithinSixtyFourCharacters) {
    const QString long40(40, 'L');
    const QString mid20 = "twenty-chars-login-x";
    struct Case {
        const char* name;
        QString login;
        QString password;
        std::u16string botHint; // empty: as the bot sets it at the start
        bool running;
        QString expected; // "{next}" for the next cycle's line
    } cases[] = {
        {"stopped", "pilot", "pw&1", u"", false, "Tarmaq Bot\npilot"},
        {"running", "pilot", "pw&1", u"", true, "Tarmaq Bot\npilot\n{next}"},
        {"keys found", "pilot", "pw&1", u"Tarmaq Bot\nНайдено ключей: 3", true,
         "Tarmaq Bot\npilot\nНайдено ключей: 3\n{next}"},
        {"no room for the next cycle", mid20, "pw&1", u"Tarmaq Bot\nНайдено ключей: 3", true,
         "Tarmaq Bot\n" + mid20 + "\nНайдено ключей: 3"},
        {"a long login, running", long40, "pw&1", u"", true, "Tarmaq Bot\n" + long40},
        {"no room for the account", long40, "pw&1", u"Tarmaq Bot\nНайдено ключей: 3", true,
         "Tarmaq Bot\nНайдено ключей: 3"},
        {"outside the hours", "pilot", "pw&1",
         u"Tarmaq Bot\nВне рабочего времени, продолжим в 08:00.", true,
         "Tarmaq Bot\npilot\nВне рабочего времени, продолжим в 08:00."},
        {"the password in the login", "pilot", "pilot", u"", true, "Tarmaq Bot\n{next}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.running) {
            Ready(0);
            Ui().LoginEdit->setText(c.login);
            Ui().PassEdit->setText(c.password);
            Ui().StartButton->click();
        } else {
            WriteFile(settings, "[Auth]\nType=0\nLogin=" + c.login.toStdString() + "\n");
            Open(); // as loaded from the file
        }
        if (!c.botHint.empty())
            form->Session().Listeners().HintSet(c.botHint);
        QString expected = c.expected;
        expected.replace("{next}", form->Session().NextCycleText());
        const QString hint = form->Tray().Hint();
        EXPECT_EQ(hint, expected);
        EXPECT_LE(hint.size(), 63);
        EXPECT_TRUE(hint.startsWith("Tarmaq Bot"));
        EXPECT_FALSE(hint.contains(c.password));
    }

    // Typing another login changes nothing until it is saved by the next Start.
    Ready(0);
    Ui().LoginEdit->setText("first");
    Ui().StartButton->click();
    Ui().StartButton->click(); // "Стоп"
    Ui().LoginEdit->setText("second");
    form->Session().Listeners().HintSet(u"Tarmaq Bot");
    EXPECT_EQ(form->Tray().Hint(), "Tarmaq Bot\nfirst");
    Ui().PageControl->setCurrentWidget(Ui().SettingsPage);
    Ui().StartButton->click();
    EXPECT_EQ(form->Tray().Hint(), "Tarmaq Bot\nsecond\n" + form->Session().NextCycleText());
}

namespace {

// Whether the browser engine's profile was there when the window was first drawn.
struct FirstPaintWatch : QObject {
    app::TForm1& form;
    bool painted = false;
    bool profileAtPaint = false;
    explicit FirstPaintWatch(app::TForm1& watched) : form(watched) {
        form.installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            profileAtPaint = !form.findChildren<QWebEngineProfile*>().isEmpty();
        }
        return false;
    }
};

} // namespace

// The window comes up without waiting for the engine: its profile, page and bridge are made
// once it has been drawn. Until then "Просмотр" holds no page at all.
TEST_F(StartTest, TheWindowIsDrawnBeforeTheEngineIsMade) {
    Open();
    FirstPaintWatch watch(*form);
    Ui().PageControl->setCurrentWidget(Ui().WebPage);
    form->show();
    EXPECT_FALSE(form->EngineMade());
    EXPECT_TRUE(form->findChildren<QWebEngineProfile*>().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->EngineMade(); }, 20000));
    EXPECT_TRUE(watch.painted);
    EXPECT_FALSE(watch.profileAtPaint);
    EXPECT_EQ(form->findChildren<QWebEngineProfile*>().size(), 1);
    // The view shows the bot's own page, off the record, and nothing made it another.
    EXPECT_EQ(Ui().Web->findChildren<QWebEnginePage*>().size(), 1);
    EXPECT_TRUE(Ui().Web->page()->profile()->isOffTheRecord());
}

// A Start before the engine is there waits for it, then does all it does otherwise; a stop
// meanwhile leaves nothing started.
TEST_F(StartTest, AStartBeforeTheEngineWaitsForIt) {
    enum class Way { Button, SavedSettingsWhileShown, SavedSettingsThenStop };
    for (const Way way : {Way::Button, Way::SavedSettingsWhileShown, Way::SavedSettingsThenStop}) {
        SCOPED_TRACE(int(way));
        Ready(1);
        ASSERT_FALSE(form->EngineMade());
        if (way == Way::Button) {
            Ui().StartButton
                ->click(); // the window not drawn yet: the engine is made there and then
            EXPECT_TRUE(form->EngineMade());
        } else {
            form->show();
            form->StartWithSavedSettings(); // as --start does, right after the window is shown
            EXPECT_TRUE(form->StartWaiting());
            ExpectNotStarted();
            EXPECT_FALSE(std::filesystem::exists(settings)) << "nothing saved yet";
            if (way == Way::SavedSettingsThenStop)
                form->StopBot(tarmaq::notify::StopBy::Button);
            ASSERT_TRUE(QTest::qWaitFor([&] { return form->EngineMade(); }, 20000));
            EXPECT_FALSE(form->StartWaiting());
        }
        if (way == Way::SavedSettingsThenStop) {
            ExpectNotStarted();
            EXPECT_FALSE(std::filesystem::exists(settings));
            EXPECT_NE(form->StatusPanel(0).text(), "Бот остановлен.") << "the bot never ran";
            continue;
        }
        EXPECT_TRUE(boxes.Shown().empty());
        ExpectStarted();
        EXPECT_EQ(Ui().Web->page()->requestedUrl().toString().toStdU16String(),
                  PortalUrl + u"/registration/?r=reg/loginform");
        EXPECT_EQ(platform::IniFile(settings).ReadInteger("Auth", "Type", 99), 1);
    }
}
