/*
 * Puts the program's icon in the system tray and turns clicks on it and on its menu into signals,
 * leaving the work to whoever is connected. With one account the menu has the bot, journal and
 * notices entries at its top level; with several, SetAccounts hides those and gives each account a
 * submenu. Account signals and SetAccountRunning use the account's position in the list last given
 * to SetAccounts.
 */
#include "TrayIcon.h"

#include "AppIcon.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

namespace tarmaq::app {

// The menu comes before its actions, which are added to it here. It has no parent, since a QMenu
// takes only a widget as one, so the destructor deletes it.
TrayIcon::TrayIcon(QObject* parent)
    : QObject(parent), icon_(new QSystemTrayIcon(AppIcon(), this)), popup_(new QMenu()),
      showAction_(popup_->addAction(QStringLiteral("Показать окно"))),
      botAction_(popup_->addAction(QStringLiteral("Запустить бота"))),
      journalAction_(popup_->addAction(QStringLiteral("Журнал"))),
      noticesAction_(popup_->addAction(QStringLiteral("Уведомления"))),
      n1_(popup_->addAction(QStringLiteral("Закрыть"))) {
    icon_->setObjectName(QStringLiteral("Tray"));
    popup_->setObjectName(QStringLiteral("Popup"));
    n1_->setObjectName(QStringLiteral("N1"));
    icon_->setContextMenu(popup_); // opened on the right button's release
    SetHint(QStringLiteral("Tarmaq Bot"));
    connect(showAction_, &QAction::triggered, this, &TrayIcon::RestoreRequested);
    connect(n1_, &QAction::triggered, this, &TrayIcon::CloseChosen);
    connect(botAction_, &QAction::triggered, this, &TrayIcon::BotActionChosen);
    connect(journalAction_, &QAction::triggered, this, &TrayIcon::JournalChosen);
    connect(noticesAction_, &QAction::triggered, this, &TrayIcon::NoticesChosen);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // A double click may arrive as both reasons, so RestoreRequested can come twice in a row
        // and its receiver has to bear that. The right button is left to the context menu.
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
            emit RestoreRequested();
    });
}

TrayIcon::~TrayIcon() {
    delete popup_;
}

void TrayIcon::Show() {
    icon_->show();
}

void TrayIcon::SetBotRunning(bool running) {
    botAction_->setText(running ? QStringLiteral("Остановить бота")
                                : QStringLiteral("Запустить бота"));
}

// Rebuilds the submenus from nothing, so each bot entry reads "Запустить" again until
// SetAccountRunning is called for it. With one name or none the single entries come back and no
// account is kept.
void TrayIcon::SetAccounts(const QStringList& names) {
    for (const auto& account : accounts_)
        delete account.menu; // its actions with it
    accounts_.clear();
    const bool several = names.size() > 1;
    for (QAction* single : {botAction_, journalAction_, noticesAction_})
        single->setVisible(!several);
    if (!several)
        return;
    for (int i = 0; i < names.size(); ++i) {
        auto* menu = new QMenu(names[i], popup_);
        menu->setObjectName(QStringLiteral("AccountMenu%1").arg(i));
        Account account{menu, menu->addAction(QStringLiteral("Запустить"))};
        connect(account.bot, &QAction::triggered, this,
                [this, i] { emit AccountBotActionChosen(i); });
        connect(menu->addAction(QStringLiteral("Журнал")), &QAction::triggered, this,
                [this, i] { emit AccountJournalChosen(i); });
        connect(menu->addAction(QStringLiteral("Уведомления")), &QAction::triggered, this,
                [this, i] { emit AccountNoticesChosen(i); });
        // Inserting before the closing entry keeps that one last and the accounts in the order of
        // names.
        popup_->insertMenu(n1_, menu);
        accounts_.push_back(account);
    }
}

// The account has to be an index into a list of more than one name, as no submenu exists
// otherwise.
void TrayIcon::SetAccountRunning(int account, bool running) {
    accounts_.at(account).bot->setText(running ? QStringLiteral("Остановить")
                                               : QStringLiteral("Запустить"));
}

// A hint over the limit is refused whole, not cut, and the previous one stays.
bool TrayIcon::SetHint(const QString& hint) {
    if (hint.size() > MaxHintLength)
        return false;
    hint_ = hint;
    icon_->setToolTip(hint);
    return true;
}

void TrayIcon::ShowMessage(const QString& text) {
    icon_->showMessage(QStringLiteral("Tarmaq Bot"), text, QSystemTrayIcon::Information);
    // Emitted once the text is handed to the tray, whether or not the system displays it.
    emit MessageShown(text);
}

bool TrayIcon::Available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace tarmaq::app
