// The "Уведомления" window: opened from the icon's menu and the "О программе" tab, it shows
// and saves the [Notify] keys (the tokens never shown, stored protected), the main window's
// next Start keeps what it saved, and "Проверить" says per channel what became of the test
// notice.
#include "NoticesWindow.h"
#include "FormFixture.h"
#include "NoticeSimProcess.h"
#include "TrayIcon.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

#include <gtest/gtest.h>

using namespace tarmaq;
using namespace tarmaq::test;

namespace {

// Drives the notices window through the main form and checks it by its own result label, by the
// settings file as raw text and by that file loaded back through the protector. The first test is
// one long run in which each step builds on the file the step before left. The other two send to a
// local simulator: its certificates are made before it starts, its CA file is in SSL_CERT_FILE
// before the form opens, and the event loop is run until the answer arrives.
struct NoticesWindowTest : FormFixture {};

} // namespace

TEST_F(NoticesWindowTest, ItsFieldsAreTheFilesAndASaveIsKeptByTheNextStart) {
    // Written before Open, so the window has stored values to show. The token goes in through the
    // separate last argument, apart from the plain keys.
    shell::ChangeSettings(
        settings, protector,
        {{{"Login", "pilot"}, {"Telegram", "1"}, {"TelegramChat", "4711"}, {"Summary", "21:30"}},
         std::string("p&ss word")},
        {{"TelegramToken", "1:AAstored-token"}});
    Open();
    form->Tray().NoticesAction()->trigger();
    auto* window = form->NoticesView();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), "Уведомления");
    EXPECT_TRUE(window->TelegramCheck()->isChecked());
    EXPECT_EQ(window->TelegramChatEdit()->text(), "4711");
    EXPECT_EQ(window->TelegramTokenEdit()->text(), "") << "a stored token is never shown";
    EXPECT_EQ(window->TelegramTokenEdit()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(window->NtfyCheck()->isChecked());
    EXPECT_TRUE(window->SummaryCheck()->isChecked());
    EXPECT_EQ(window->SummaryTimeEdit()->time(), QTime(21, 30));

    window->NtfyCheck()->setChecked(true);
    window->NtfyUrlEdit()->setText("https://ntfy.example/tarmaq");
    window->NtfyTokenEdit()->setText("tk_typed_token");
    window->StoppedCheck()->setChecked(true);
    window->SummaryCheck()->setChecked(false);
    // TelegramTokenEdit is still empty at this save, while NtfyTokenEdit holds a typed token, so
    // one click covers both keeping and replacing.
    window->SaveButton()->click();
    EXPECT_EQ(window->ResultLabel()->text(), "Сохранено.");
    // The raw text is searched because LoadSettings gives the tokens back readable and could not
    // show how they are stored.
    const std::string text = ReadFile(settings);
    EXPECT_EQ(text.find("tk_typed_token"), std::string::npos) << text;
    EXPECT_EQ(text.find("AAstored-token"), std::string::npos) << text;
    auto loaded = shell::LoadSettings(settings, protector);
    EXPECT_EQ(loaded.ntfyUrl, "https://ntfy.example/tarmaq");
    EXPECT_EQ(loaded.ntfyToken, "tk_typed_token");
    EXPECT_EQ(loaded.telegramToken, "1:AAstored-token") << "an empty token field keeps it";
    EXPECT_TRUE(loaded.notifyStopped);
    // An unchecked summary is stored as an empty value, although the time field held 21:30.
    EXPECT_EQ(loaded.summary, "");

    // The main window's Start writes its values: the notices' as saved, never the older ones.
    Ui().PageControl->setCurrentWidget(Ui().SettingsPage);
    // The form was opened before the window saved, so a Start writing the values of that time
    // would lose the ntfy address and the stopped notice. With the settings tab current, no
    // question comes first.
    Ui().StartButton->click();
    loaded = shell::LoadSettings(settings, protector);
    EXPECT_EQ(loaded.ntfyUrl, "https://ntfy.example/tarmaq");
    EXPECT_EQ(loaded.ntfyToken, "tk_typed_token");
    EXPECT_TRUE(loaded.notifyStopped);

    // A refused address is said, nothing written.
    window->WebhookCheck()->setChecked(true);
    window->WebhookUrlEdit()->setText("http://hooks.example/in");
    const std::string before = ReadFile(settings);
    window->SaveButton()->click();
    // Only the beginning is compared; the reason follows it.
    EXPECT_TRUE(
        window->ResultLabel()->text().startsWith("Не сохранено: Ключ WebhookUrl не записан."))
        << window->ResultLabel()->text().toStdString();
    EXPECT_EQ(ReadFile(settings), before);

    // From the "О программе" tab, beside the journal's button: the same window.
    window->close();
    // No event loop runs here, so the deletion that close leaves pending has to be delivered by
    // hand. From here on window dangles, and the form is asked for the new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(form->NoticesView());
    Ui().PageControl->setCurrentWidget(Ui().AboutPage);
    Ui().NoticesButton->click();
    ASSERT_TRUE(form->NoticesView());
    EXPECT_EQ(form->NoticesView()->NtfyUrlEdit()->text(), "https://ntfy.example/tarmaq");
}

TEST_F(NoticesWindowTest, CheckSaysOfEachChannel) {
    NoticeSimProcess sim;
    ASSERT_TRUE(sim.MakeCertificates());
    ASSERT_TRUE(sim.Start({"--ntfy-token", "tk_ntfy"}));
    qputenv("SSL_CERT_FILE", sim.CaFile().c_str());
    Open();
    form->OpenNotices();
    auto* window = form->NoticesView();
    ASSERT_TRUE(window);
    // Nothing is sent with every channel off, so the answer is there as soon as click returns.
    window->CheckButton()->click();
    EXPECT_EQ(window->ResultLabel()->text(), "Ни один канал не включен.");
    window->NtfyCheck()->setChecked(true);
    window->NtfyUrlEdit()->setText(QString::fromStdString(sim.BaseUrl() + "/ntfy/t"));
    window->NtfyTokenEdit()->setText("tk_ntfy");
    window->WebhookCheck()->setChecked(true);
    window->WebhookUrlEdit()->setText(QString::fromStdString(sim.BaseUrl() + "/hook/in"));
    // Only the webhook is made to fail, so a single check has to report a delivery and an error
    // side by side.
    sim.Control("channel=webhook&status=500");
    bool checked = false;
    // Connected before the click, so the signal cannot be missed. Save is never pressed: the check
    // works on the fields as typed.
    QObject::connect(window, &app::NoticesWindow::Checked, [&] { checked = true; });
    window->CheckButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return checked; }, 20000));
    const QString said = window->ResultLabel()->text();
    EXPECT_TRUE(said.startsWith("ntfy: доставлено\nвебхук: сервер ответил 500: "))
        << said.toStdString();
    qunsetenv("SSL_CERT_FILE");
}

// What the window saves is where the session's notices go from then on, also while the bot
// runs: no new Start is needed.
TEST_F(NoticesWindowTest, ASaveTakesEffectAtOnce) {
    NoticeSimProcess sim;
    ASSERT_TRUE(sim.MakeCertificates());
    ASSERT_TRUE(sim.Start());
    qputenv("SSL_CERT_FILE", sim.CaFile().c_str());
    shell::ChangeSettings(settings, protector, {{{"Login", "pilot"}}, std::nullopt});
    Open();
    form->OpenNotices();
    auto* window = form->NoticesView();
    ASSERT_TRUE(window);
    window->WebhookCheck()->setChecked(true);
    window->WebhookUrlEdit()->setText(QString::fromStdString(sim.BaseUrl() + "/hook/in"));
    window->SaveButton()->click();
    ASSERT_EQ(window->ResultLabel()->text(), "Сохранено.");
    // The bot is never started in this test, so the webhook address can only have reached the
    // session through the save.
    form->Session().Notices().PagesAsExpected();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sim.State().find("\"channel\": \"webhook\"") != std::string::npos; }, 20000))
        << sim.State();
    // The wait above ends on the channel's name alone; this tells which notice arrived.
    EXPECT_NE(sim.State().find("pages_back"), std::string::npos) << sim.State();
    qunsetenv("SSL_CERT_FILE");
}
