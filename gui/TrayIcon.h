#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

class QMenu;
class QAction;
class QSystemTrayIcon;

namespace tarmaq::app {

// The notification-area icon with its menu: "Показать окно", the bot's start or stop, the
// journal, and "Закрыть". A hint of 64 characters or more is not taken: the previous hint stays.
// With several accounts the bot's items are one submenu per account, named after it, between
// "Показать окно" and "Закрыть".
class TrayIcon : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxHintLength = 63;

    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    void Show();
    bool SetHint(const QString& hint);
    // A message beside the icon, for when the window may be hidden.
    void ShowMessage(const QString& text);
    QString Hint() const { return hint_; }
    QMenu* Popup() const { return popup_; }
    QAction* N1() const { return n1_; }
    // "Показать окно": as a left click on the icon.
    QAction* ShowAction() const { return showAction_; }
    // "Запустить бота" while the bot is stopped, "Остановить бота" while it runs.
    QAction* BotAction() const { return botAction_; }
    QAction* JournalAction() const { return journalAction_; }
    QAction* NoticesAction() const { return noticesAction_; }
    void SetBotRunning(bool running);
    // The accounts' submenus, in this order; one account or none: the menu as for one bot.
    void SetAccounts(const QStringList& names);
    int AccountCount() const { return int(accounts_.size()); }
    QMenu* AccountMenu(int account) const { return accounts_.at(account).menu; }
    // The account's "Запустить" while its bot is stopped, "Остановить" while it runs.
    QAction* AccountBotAction(int account) const { return accounts_.at(account).bot; }
    void SetAccountRunning(int account, bool running);
    QSystemTrayIcon* Icon() const { return icon_; }
    static bool Available();

signals:
    void RestoreRequested(); // the left mouse button released over the icon, or "Показать окно"
    void CloseChosen();     // "Закрыть" in the menu
    void BotActionChosen(); // the bot's start or stop in the menu
    void JournalChosen();   // "Журнал" in the menu
    void NoticesChosen();   // "Уведомления" in the menu
    // The same items in an account's submenu.
    void AccountBotActionChosen(int account);
    void AccountJournalChosen(int account);
    void AccountNoticesChosen(int account);
    void MessageShown(const QString& text); // each message beside the icon, as it is shown

private:
    QSystemTrayIcon* icon_;
    QMenu* popup_;
    QAction* showAction_;
    QAction* botAction_;
    QAction* journalAction_;
    QAction* noticesAction_;
    QAction* n1_;
    struct Account {
        QMenu* menu;
        QAction* bot;
    };
    std::vector<Account> accounts_;
    QString hint_;
};

} // namespace tarmaq::app
