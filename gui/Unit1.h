#pragma once

#include "BotSession.h"
#include "ShownSession.h"
#include "TrayIcon.h"

#include <QMainWindow>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QTimeEdit;
class QLabel;
class QLineEdit;
class QTimer;
class QUrl;

namespace Ui {
class TForm1;
}

namespace tarmaq::browser {
class Bridge;
class LateBridge;
} // namespace tarmaq::browser

namespace tarmaq::app {

class JournalWindow;
class NoticesWindow;
class MessageBoxes;

// Where the window finds what lies outside it; tests give their own.
struct FormEnvironment {
    // The session the window shows: made before it, ended after it.
    ShownSession& session;
    // The boxes the window shows, its error box among them; they outlive the window.
    MessageBoxes& boxes;
    // Starting with the session, where it can be had: whether it is on, and turning it on
    // or off (throws saying why). None: no such check box.
    std::function<bool()> autostartEnabled;
    std::function<void(bool)> setAutostart;
    // The program's icon, where the window is one of several accounts' (AccountWindows): the
    // window tells its messages there and leaves the menu and the hint to whoever made it.
    // None: the window has an icon of its own.
    TrayIcon* tray = nullptr;
    // "Добавить аккаунт..." and "Удалить аккаунт..." on "О программе", where the program
    // keeps accounts. None: no such buttons.
    std::function<void()> addAccount = {};
    std::function<void()> removeAccount = {};
    // Told first whenever the window comes up (brought back, or by the bot for the user),
    // so that another account's window on screen makes way for it. None: nothing to tell.
    std::function<void()> comingUp = {};
    // Tells the "Журнал" window the program's accounts, where it keeps several. None: the
    // window's own account only.
    std::function<void(JournalWindow&)> journalAccounts = {};
};

// The main window: four tabs, the Start button, the two-panel status bar and the
// notification-area icon. It shows the bot's session, which the application made before
// it: its controls' values are pushed into the settings the bot reads as they change, it
// makes the page the session's bridge stands for, and it listens to what the bot does and
// says (the status line, the keys panel, the icon's hint and messages, when the next cycle
// comes).
class TForm1 : public QMainWindow {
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

    // Brings the window back from the notification area.
    void RestoreFromTray();
    // Start as if "Старт" had been pressed on the "Настройки" tab, with the saved settings.
    // Asked while the window is shown but not yet drawn, it waits for the browser engine,
    // which is made once the window has been drawn, and then starts.
    void StartWithSavedSettings();
    bool StartWaiting() const { return startWaiting_; }
    // Stops the bot wherever it is (and a start that waits); the settings can be changed and
    // "Старт" pressed again. `who`: what the stopped notice names.
    void StopBot(notify::StopBy who);
    // How the player's Telegram commands steer the bot: as "Старт" and "Стоп", a box open
    // over the window holding them off.
    SessionCommands::Steering CommandSteering();
    // The values of these keys, just written to the settings file by a later start's --set
    // or --set-password, taken into the controls at once (the next Start saves them as they
    // are now): nullopt, or why the file could not be read.
    std::optional<QString> TakeSettingsFromFile(const std::vector<std::string>& keys);
    // The browser engine (its profile, the page and the bridge) is made after the window's
    // first paint, so that the window comes up without waiting for it; a hidden window has
    // it made as soon as the event loop runs. Whatever needs the page before then (a Start,
    // a navigation) has it made there and then.
    bool EngineMade() const;
    bool BotRunning() const { return session_->Running(); }
    // Opens the "Журнал" window, or brings it to the front.
    void OpenJournal();
    // Opens the "Уведомления" window, or brings it to the front.
    void OpenNotices();
    NoticesWindow* NoticesView();
    // The tray menu's start or stop: the saved settings' start while the bot is stopped.
    void StartOrStopFromTray();
    // The program's accounts by name, this window's being `mine`. With more than one the
    // chooser shows them above the tabs (the window grows by its height, nothing else moves)
    // and the messages beside the icon name the account; with one the window is as ever.
    void ShowAccounts(const QStringList& names, int mine);
    // The chooser: none until there were two accounts, hidden while there is one.
    QComboBox* AccountChooser() const { return chooser_; }
    // The icon's hint for this account, the fullest first: the first that the icon takes
    // is the hint.
    QStringList TrayHints();

    BotSession& Session() { return *session_; }

    // For the tests and the shell around the window.
    Ui::TForm1& Controls() { return *ui_; }
    QButtonGroup& AuthButtons() { return *authButtons_; }
    QLabel& StatusPanel(int index) { return index == 0 ? *statusPanel0_ : *statusPanel1_; }
    // Over "Просмотр" while the page is let go.
    QLabel& RestNote() { return *restNote_; }
    TrayIcon& Tray() { return *tray_; }
    JournalWindow* JournalView();

signals:
    // The player picked this account in the chooser.
    void AccountChosen(int account);
    // The hint for the icon changed (TrayHints), where the icon is not the window's own.
    void TrayHintChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    class View;
    friend class View;

    // The control that shows a key of the settings file: an edit, a check box or a time
    // field (the way in is the radio group).
    struct Binding {
        const char* key;
        QLineEdit* edit = nullptr;
        QCheckBox* check = nullptr;
        QTimeEdit* time = nullptr;
    };
    std::vector<Binding> Bindings() const;
    Binding BindingOf(const shell::SettingKey& key) const;
    // The controls as the settings file has them, and back.
    // Only the keys named, where some are.
    void ShowSettings(const shell::SettingsValues& values,
                      const std::vector<std::string>& only = {});
    shell::SettingsValues ControlsValues() const;
    // The settings the bot reads, from the controls as they are now, and into the session.
    bot::BotSettings ControlsSettings() const;
    void PushSettings();
    // Loads the settings into the controls; how that went, and the status that says it.
    BotSession::Loaded LoadSettingsOrSayWhy();
    // True when the settings file was read; otherwise tries it again and tells the user.
    bool SettingsFileRead();

    // What the bot says, as the window shows it.
    void ShowStatus(const bot::Status& status);
    void ShowKeys(const std::u16string& text);
    void BotRunningChanged(bool running);
    // The bot needs the user: the window comes up on the tab that concerns them.
    void ShowForTheUser(QWidget* tab);
    void AskToLogIn(const QString& text, std::function<void()> closed);
    void LoginRefused(const QString& text);

    // The engine behind the bridge, made on its first need.
    browser::Bridge& MakeEngine();
    // The window has been drawn: the engine now, then a start that waited for it.
    void EngineAfterFirstPaint();

    void HideToTray();
    // Puts the page to rest when the bot is between cycles and the window is hidden.
    void RestWhenIdle();
    void RestPage();
    static bool IsBlank(const QUrl& url);
    // Brought back while the page is let go: a note in its place says so and when it comes
    // back.
    void ShowRestNoteIfLetGo();
    QString RestNoteText();
    // A settings field that holds a line break or no usable number, with the message saying
    // so.
    struct Bad {
        QLineEdit* edit = nullptr;
        QString message;
    };
    void SetAuthItem(int item);
    // Runs an event handler of the window's; what escapes it is shown in the error box.
    void Guarded(const std::function<void()>& handler) { session_->Guarded(handler); }
    // The bot's hint, with the account and the next cycle beside it where there is room.
    void UpdateTrayHint();
    // A message beside the icon; with several accounts it names this one.
    void TellBesideTheIcon(const QString& text);

    FormEnvironment env_;
    std::unique_ptr<Ui::TForm1> ui_;
    QButtonGroup* authButtons_;
    QLabel* statusPanel0_;
    QLabel* statusPanel1_;
    QLabel* restNote_;
    TrayIcon* tray_;
    bool ownTray_;
    QWidget* chooserBar_ = nullptr; // above the tabs, with more than one account
    QComboBox* chooser_ = nullptr;
    QString accountName_; // with more than one account: this window's, naming its messages
    browser::LateBridge* bridge_;
    std::unique_ptr<View> view_;   // the session's listener and front
    QPointer<BotSession> session_; // the application's
    QPointer<JournalWindow> journalWindow_;
    QPointer<NoticesWindow> noticesWindow_;
    QString botHint_ = QStringLiteral("Tarmaq Bot"); // the hint as the bot last set it
    bool restAsked_ = false;                         // since the last load of a page
    bool painted_ = false;                           // the window has been drawn once
    bool startWaiting_ = false;                      // a start asked before the first paint
    // The last load found a stored password that does not open here (the field is empty).
    bool storedPasswordUnreadable_ = false;
    // The notices' keys as the file had them when last read: no control of this window holds
    // them, and a save writes them back as they are.
    shell::SettingsValues notices_;
};

// The about text of the fourth tab.
QString AboutText();

} // namespace tarmaq::app
