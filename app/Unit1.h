#pragma once

#include "BotCycle.h"
#include "BotHost.h"
#include "BotListener.h"
#include "JournalRecorder.h"
#include "Protect.h"
#include "Registry.h"
#include "Timer.h"
#include "TrayIcon.h"

#include <QMainWindow>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QTimer;
class QUrl;

namespace Ui {
class TForm1;
}

namespace tarmaq::browser {
class Bridge;
}

namespace tarmaq::shell {
class ActivityLog;
class PageCopies;
}

namespace tarmaq::app {


class JournalWindow;


// The two ways into the game: addresses (scheme and host, no trailing slash) and the
// display names. The program uses the build's configuration values.
struct SiteAddresses {
    std::string gameUrl;
    std::string portalGameUrl;
    std::string portalUrl;
    std::string gameName;
    std::string portalName;
    static SiteAddresses FromBuild();
};

// Where the window finds what lies outside it; tests give their own.
struct FormEnvironment {
    std::filesystem::path settingsPath;
    platform::PasswordProtector* protector = nullptr;
    platform::RegistryHive* hive = nullptr;
    shell::ActivityLog* log = nullptr; // optional
    SiteAddresses sites = SiteAddresses::FromBuild();
    // Starting with the session, where it can be had: whether it is on, and turning it on
    // or off (throws saying why). None: no such check box.
    std::function<bool()> autostartEnabled;
    std::function<void(bool)> setAutostart;
    // The journal of cycles; empty: journal.db beside the settings file.
    std::filesystem::path journalFile;
};

// The main window: four tabs, the Start button, the two-panel status bar, the two timers
// and the notification-area icon. It is the bot's host: the bot reads the controls and
// writes the status line, the keys panel and the icon's hint through it. It keeps the
// journal of cycles, which hears from the bot, and listens itself for when the next cycle
// comes (told beside the keys in the icon's hint and in the "Журнал" window).
class TForm1 : public QMainWindow, public bot::BotHost, public bot::BotListener, public bot::SettingsSource {
    Q_OBJECT
public:
    explicit TForm1(FormEnvironment environment, QWidget* parent = nullptr);
    ~TForm1() override;

    // Event handlers.
    void FormCloseQuery(bool& canClose);
    void N1Click();
    void StartButtonClick();
    void PassCheckClick();
    void AutostartCheckClick();
    void WebDocumentComplete(const browser::LoadOutcome& load);
    void TransitTimerTimer();
    void MainTimerTimer();

    // Brings the window back from the notification area.
    void RestoreFromTray();
    // Start as if "Старт" had been pressed on the "Настройки" tab, with the saved settings.
    void StartWithSavedSettings();
    // Stops the bot wherever it is: no timer, no retry, no phase, no navigation of its
    // afterwards; the settings can be changed and "Старт" pressed again.
    void StopBot();
    bool BotRunning() const { return botRunning_; }
    // Opens the "Журнал" window, or brings it to the front.
    void OpenJournal();
    // "Следующий цикл в 14:32" while the bot runs (outside the working hours, when it goes
    // on); empty while it is stopped.
    QString NextCycleText();

    // bot::SettingsSource: the controls as they are now.
    bot::BotSettings Settings() override;
    bot::WorkHours Hours() { return ControlsSettings().hours; }

    // bot::BotHost
    int MinuteOfDay() override;
    void SetTransitTimerEnabled(bool enabled) override;
    void ShowLoginMessage(const std::u16string& text) override;
    void ShowError(const std::string& utf8Message) override;
    void SetRetryTimer(int milliseconds) override;
    void Wait(int milliseconds) override;
    void StopForRefusedLogin(const std::u16string& text) override;
    std::u16string KeepPageCopy(const std::u16string& path, std::u16string_view body) override;

    // bot::BotListener
    void CycleBegun(bot::CycleStart how, bot::WayIn way) override;
    void OutsideWorkingHours() override;
    void StatusSaid(const std::u16string& text) override;
    void KeysCounted(const std::u16string& text) override;
    void HintSet(const std::u16string& text) override;
    void UserNotified(const std::u16string& text) override;
    void ErrorReported(const std::string& utf8Message) override;

    // For the tests and the shell around the window.
    Ui::TForm1& Controls() { return *ui_; }
    QButtonGroup& AuthButtons() { return *authButtons_; }
    QLabel& StatusPanel(int index) { return index == 0 ? *statusPanel0_ : *statusPanel1_; }
    // Over "Просмотр" while the page is let go.
    QLabel& RestNote() { return *restNote_; }
    Timer& MainTimer() { return *mainTimer_; }
    Timer& TransitTimer() { return *transitTimer_; }
    QTimer& RetryTimer() { return *retryTimer_; }
    TrayIcon& Tray() { return *tray_; }
    bot::BotCycle& Cycle() { return *cycle_; }
    browser::Bridge& Bridge() { return *bridge_; }
    journal::JournalRecorder* Journal() { return journal_.get(); }
    JournalWindow* JournalView();

signals:
    // When the next cycle comes has changed (a start, a main tick, a stop).
    void NextCycleChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bot::BotSettings ControlsSettings();
    void SetStatus(const std::u16string& text);
    void ShowStatus(const std::u16string& text);
    void ReportError(const std::string& utf8Message);
    void LogNote(const std::u16string& text);
    void SetAuthItem(int item);
    // Puts the stored values into the controls; what could not be read, empty when all was.
    std::string LoadSettingsIntoControls();
    // Loads the settings into the controls; the status text saying how that went.
    std::string LoadSettingsOrSayWhy();
    // True when the settings file was read; otherwise tries it again and tells the user.
    bool SettingsFileRead();
    void SaveSettingsFromControls();
    void HideToTray();
    // The bot needs the user: the window comes up on the tab that concerns them.
    void ShowForTheUser(QWidget* tab);
    // Puts the page to rest when the bot is between cycles and the window is hidden.
    void RestWhenIdle();
    void RestPage();
    static bool IsBlank(const QUrl& url);
    // Brought back while the page is let go: a note in its place says so and when it comes
    // back.
    void ShowRestNoteIfLetGo();
    QString RestNoteText();
    // The first settings field that holds a line break or no usable number, with the message
    // saying so; no field when all are fine.
    struct Bad {
        QLineEdit* edit = nullptr;
        QString message;
    };
    Bad BadField();
    // Runs an event handler; what escapes it is shown in the application's error box.
    void Guarded(const std::function<void()>& handler);
    // The bot's hint, with the next cycle beside it where there is room.
    void UpdateTrayHint();
    // A text as it may enter the journal: without the password.
    std::string Masked(std::string text) const;
    std::filesystem::path JournalFile() const;

    FormEnvironment env_;
    std::unique_ptr<Ui::TForm1> ui_;
    QButtonGroup* authButtons_;
    QLabel* statusPanel0_;
    QLabel* statusPanel1_;
    QLabel* restNote_;
    TrayIcon* tray_;
    Timer* mainTimer_;
    Timer* transitTimer_;
    QTimer* retryTimer_;
    browser::Bridge* bridge_ = nullptr;
    // Before the cycle, which tells it what the bot does: the cycle goes first.
    std::unique_ptr<journal::JournalRecorder> journal_;
    std::unique_ptr<bot::BotCycle> cycle_;
    QPointer<JournalWindow> journalWindow_;
    std::unique_ptr<shell::PageCopies> pageCopies_; // pages/ beside the settings file
    QString botHint_ = QStringLiteral("Tarmaq Bot"); // the hint as the bot last set it
    QString account_; // the login as loaded or saved at the last Start, for the hint
    bool restAsked_ = false; // since the last load of a page
    bool outsideHours_ = false;
    bool settingsUnread_ = false;
    bool botRunning_ = false;
};

// The about text of the fourth tab.
QString AboutText();

} // namespace tarmaq::app
