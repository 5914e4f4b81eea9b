#pragma once

#include "BotSession.h"
#include "ShownSession.h"
#include "TrayIcon.h"
#include "Unit1.h"

#include <QObject>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarmaq::app {

class JournalWindow;
class MessageBoxes;

// Where the accounts' windows find what lies outside them; tests give their own.
struct AccountsEnvironment {
    // The boxes every window shows; they outlive the windows.
    MessageBoxes& boxes;
    // The session of an account's settings file: the program's, on that file.
    std::function<SessionEnvironment(const std::filesystem::path& settings)> sessionOf;
    // The autostart check box of an account's window, as for TForm1. None: no such box.
    std::function<bool(const std::filesystem::path& settings)> autostartEnabled;
    std::function<void(bool on, const std::filesystem::path& settings)> setAutostart;
    // An account the player added (its settings file is there now), and one the player
    // removed (its file is gone): for whoever keeps one program to a settings file.
    std::function<void(const std::filesystem::path& settings)> added;
    std::function<void(const std::filesystem::path& settings)> removed;
};

// The program's accounts, one settings file each: a session and a window (TForm1) each, of
// which one is on screen at a time, the one the chooser picked; the others' bots go on as
// a hidden window's does. One notification-area icon for them all: with one account it is
// the window's as ever, with more its menu has a submenu per account and its hint a line
// per account. "Добавить аккаунт..." makes a new settings file beside the shown one's.
class AccountWindows : public QObject {
    Q_OBJECT
public:
    // The accounts' settings files (one at least), in the chooser's order; `shown` comes up
    // first, and new accounts' files go into its folder.
    AccountWindows(AccountsEnvironment environment, const std::vector<std::filesystem::path>& files,
                   std::size_t shown = 0, QObject* parent = nullptr);
    ~AccountWindows() override;

    std::size_t Count() const { return accounts_.size(); }
    TForm1& Form(std::size_t account) { return *accounts_.at(account)->form; }
    const std::filesystem::path& SettingsPath(std::size_t account) const {
        return accounts_.at(account)->file;
    }
    // The account of this settings file, however it is named.
    std::optional<std::size_t> Find(const std::filesystem::path& settings) const;
    // The account on screen, or the one that comes up when the window is shown.
    std::size_t Shown() const { return shown_; }
    TForm1& ShownForm() { return Form(shown_); }
    // Brings the window up on this account, in the place of the one shown.
    void ShowAccount(std::size_t account);

    // "Добавить аккаунт...": asks its name, makes its settings file with the first start's
    // values and shows it. "Удалить аккаунт...": asks first, stops its bot and removes its
    // settings file only.
    void AddAccount();
    void RemoveShownAccount();

    TrayIcon& Tray() { return *tray_; }

private:
    struct Account {
        std::filesystem::path file;
        std::unique_ptr<ShownSession> shown;
        std::unique_ptr<TForm1> form; // last: it ends first
    };

    void Add(const std::filesystem::path& file);
    // The account's window and session tell this list nothing more.
    void Forget(Account& account);
    std::size_t IndexOf(const TForm1& form) const;
    // The window of `account` is coming up: the one on screen makes way for it, in its place.
    void MakeWay(std::size_t account);
    // The names in every chooser and in the icon's menu, after an account came or went.
    void ShowNames();
    void UpdateHint();
    // The accounts, for the "Журнал" window of one of them.
    void ShowAccountsIn(JournalWindow& window, std::size_t mine) const;
    // Ends the program by "Закрыть": every account's log says so.
    void CloseChosen();

    AccountsEnvironment env_;
    std::filesystem::path folder_; // where new accounts' files go
    std::unique_ptr<TrayIcon> tray_;
    std::vector<std::unique_ptr<Account>> accounts_; // after the icon: they end first
    std::size_t shown_ = 0;
};

} // namespace tarmaq::app
