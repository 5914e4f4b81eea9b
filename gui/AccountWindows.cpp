#include "AccountWindows.h"

#include "Accounts.h"
#include "FileSystem.h"
#include "IniFile.h"
#include "JournalWindow.h"
#include "MessageBoxes.h"
#include "Settings.h"
#include "SettingsFiles.h"

#include <QCoreApplication>
#include <QTimer>

#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace tarmaq::app {

namespace {

QString PathText(const fs::path& path) {
    return QString::fromStdString(platform::PathToUtf8(path));
}

QString NameOf(const fs::path& settings) {
    return QString::fromStdU16String(shell::AccountName(settings));
}

// One account's line in the icon's hint: its bot's state, in full or brief.
QString StateLine(const QString& name, BotSession& session, bool brief) {
    if (!session.Running())
        return name + (brief ? QStringLiteral(": стоп") : QStringLiteral(": остановлен"));
    const QString clock = session.NextCycleClock();
    if (clock.isEmpty()) // a cycle under way
        return name + QStringLiteral(": работает");
    if (session.OutsideHours())
        return name + (brief ? QStringLiteral(": с ") : QStringLiteral(": продолжим в ")) + clock;
    return name + (brief ? QStringLiteral(": в ") : QStringLiteral(": следующий цикл в ")) + clock;
}

} // namespace

AccountWindows::AccountWindows(AccountsEnvironment environment, const std::vector<fs::path>& files,
                               std::size_t shown, QObject* parent)
    : QObject(parent), env_(std::move(environment)), tray_(std::make_unique<TrayIcon>()) {
    for (const auto& file : files)
        Add(file);
    shown_ = shown < Count() ? shown : 0;
    if (!files.empty())
        folder_ = files[shown_].parent_path();

    connect(tray_.get(), &TrayIcon::RestoreRequested, this,
            [this] { ShownForm().RestoreFromTray(); });
    connect(tray_.get(), &TrayIcon::CloseChosen, this, [this] { CloseChosen(); });
    // One account: the menu's own items act on it, as its window's own icon would.
    connect(tray_.get(), &TrayIcon::BotActionChosen, this,
            [this] { ShownForm().StartOrStopFromTray(); });
    connect(tray_.get(), &TrayIcon::JournalChosen, this,
            [this] { ShownForm().Session().Guarded([this] { ShownForm().OpenJournal(); }); });
    connect(tray_.get(), &TrayIcon::NoticesChosen, this,
            [this] { ShownForm().Session().Guarded([this] { ShownForm().OpenNotices(); }); });
    // Several: each account's submenu on its own.
    connect(tray_.get(), &TrayIcon::AccountBotActionChosen, this,
            [this](int account) { Form(std::size_t(account)).StartOrStopFromTray(); });
    connect(tray_.get(), &TrayIcon::AccountJournalChosen, this, [this](int account) {
        auto& form = Form(std::size_t(account));
        form.Session().Guarded([&form] { form.OpenJournal(); });
    });
    connect(tray_.get(), &TrayIcon::AccountNoticesChosen, this, [this](int account) {
        auto& form = Form(std::size_t(account));
        form.Session().Guarded([&form] { form.OpenNotices(); });
    });

    ShowNames();
    tray_->Show();
}

AccountWindows::~AccountWindows() {
    // Nothing an account says as it ends reaches the list being taken apart.
    for (const auto& account : accounts_)
        Forget(*account);
    accounts_.clear(); // each window before the icon it tells its messages to
}

void AccountWindows::Forget(Account& account) {
    disconnect(account.form.get(), nullptr, this, nullptr);
    disconnect(&account.shown->Session(), nullptr, this, nullptr);
}

void AccountWindows::Add(const fs::path& file) {
    auto account = std::make_unique<Account>();
    account->file = file;
    account->shown = std::make_unique<ShownSession>(env_.sessionOf(file));
    FormEnvironment form{*account->shown, env_.boxes, {}, {}};
    if (env_.autostartEnabled)
        form.autostartEnabled = [this, file] { return env_.autostartEnabled(file); };
    if (env_.setAutostart)
        form.setAutostart = [this, file](bool on) { env_.setAutostart(on, file); };
    form.tray = tray_.get();
    form.addAccount = [this] { AddAccount(); };
    form.removeAccount = [this] { RemoveShownAccount(); };
    const Account* raw = account.get();
    form.comingUp = [this, raw] { MakeWay(IndexOf(*raw->form)); };
    form.journalAccounts = [this, raw](JournalWindow& window) {
        ShowAccountsIn(window, IndexOf(*raw->form));
    };
    account->form = std::make_unique<TForm1>(std::move(form));
    TForm1* made = account->form.get();
    accounts_.push_back(std::move(account));
    connect(made, &TForm1::AccountChosen, this,
            [this](int account) { ShowAccount(std::size_t(account)); });
    connect(made, &TForm1::TrayHintChanged, this, [this] { UpdateHint(); });
    // Its cycle, ended, is among those of every "Журнал" that shows all accounts (its own
    // window's reads it again anyway).
    connect(&made->Session(), &BotSession::CycleEnded, this, [this, made] {
        for (std::size_t i = 0; i < Count(); ++i)
            if (JournalWindow* journal = Form(i).JournalView();
                journal && &Form(i) != made && journal->ShowsAllAccounts())
                journal->Refresh();
    });
    connect(&made->Session(), &BotSession::RunningChanged, this, [this, made](bool running) {
        if (Count() > 1)
            tray_->SetAccountRunning(int(IndexOf(*made)), running);
        UpdateHint();
    });
}

std::size_t AccountWindows::IndexOf(const TForm1& form) const {
    for (std::size_t i = 0; i < accounts_.size(); ++i)
        if (accounts_[i]->form.get() == &form)
            return i;
    return 0;
}

std::optional<std::size_t> AccountWindows::Find(const fs::path& settings) const {
    const auto wanted = shell::SettingsFiles(settings).Canonical();
    for (std::size_t i = 0; i < accounts_.size(); ++i)
        if (shell::SettingsFiles(accounts_[i]->file).Canonical() == wanted)
            return i;
    return std::nullopt;
}

void AccountWindows::ShowAccount(std::size_t account) {
    Form(account).RestoreFromTray(); // the one on screen makes way (MakeWay)
}

void AccountWindows::MakeWay(std::size_t account) {
    if (account == shown_ || account >= Count())
        return;
    TForm1& from = ShownForm();
    shown_ = account;
    if (!from.isVisible())
        return;
    // In its place; the one that goes is hidden as by its close box, and its page let go
    // between cycles as a hidden window's.
    Form(account).move(from.pos());
    from.hide();
}

void AccountWindows::ShowNames() {
    QStringList names;
    for (const auto& account : accounts_)
        names << NameOf(account->file);
    for (std::size_t i = 0; i < Count(); ++i)
        Form(i).ShowAccounts(names, int(i));
    tray_->SetAccounts(names);
    // An open "Журнал" knows of an account added or removed too.
    for (std::size_t i = 0; i < Count(); ++i)
        if (JournalWindow* journal = Form(i).JournalView())
            ShowAccountsIn(*journal, i);
    if (Count() > 1)
        for (std::size_t i = 0; i < Count(); ++i)
            tray_->SetAccountRunning(int(i), Form(i).BotRunning());
    else if (Count() == 1)
        tray_->SetBotRunning(Form(0).BotRunning());
    UpdateHint();
}

void AccountWindows::ShowAccountsIn(JournalWindow& window, std::size_t mine) const {
    std::vector<JournalWindow::AccountJournal> journals;
    for (const auto& account : accounts_)
        journals.push_back({NameOf(account->file), account->shown->Session().JournalFile()});
    window.SetAccounts(std::move(journals), mine);
}

void AccountWindows::UpdateHint() {
    if (Count() == 0)
        return;
    if (Count() == 1) {
        for (const QString& hint : Form(0).TrayHints())
            if (tray_->SetHint(hint))
                break;
        return;
    }
    // A line per account, the fullest that fits the icon: with the title, without it, then
    // each state brief, and at last only how many run.
    QStringList full, brief;
    int running = 0;
    for (const auto& account : accounts_) {
        const QString name = NameOf(account->file);
        full << StateLine(name, account->shown->Session(), false);
        brief << StateLine(name, account->shown->Session(), true);
        running += account->shown->Session().Running() ? 1 : 0;
    }
    const QString title = QStringLiteral("Tarmaq Bot\n");
    const QStringList hints{
        title + full.join(QLatin1Char('\n')), full.join(QLatin1Char('\n')),
        brief.join(QLatin1Char('\n')),
        title + QStringLiteral("Аккаунтов: %1, работают: %2").arg(Count()).arg(running)};
    for (const QString& hint : hints)
        if (tray_->SetHint(hint))
            break;
}

void AccountWindows::CloseChosen() {
    for (std::size_t i = 0; i < Count(); ++i)
        if (i != shown_)
            Form(i).Session().Note("Программа завершена: выбран пункт «Закрыть»");
    ShownForm().Session().Guarded([this] { ShownForm().N1Click(); });
}

void AccountWindows::AddAccount() {
    TForm1& over = ShownForm();
    QString asked = QStringLiteral("Имя нового аккаунта (так будет назван его файл настроек):");
    for (;;) {
        const auto typed = env_.boxes.AskText(&over, asked);
        if (!typed)
            return;
        auto made = shell::NewAccountFile(folder_, typed->toStdU16String());
        // The window's accounts too: the first start's file is not written yet.
        if (!made.file.empty() && Find(made.file))
            made.refused = "Аккаунт \"" + typed->toStdString() + "\" уже есть.";
        if (!made.refused.empty()) {
            env_.boxes.Error(&over, QString::fromStdString(made.refused));
            continue;
        }
        // The first start's values, written, so that the account is there for the next start
        // too.
        try {
            shell::SaveSettings(made.file, shell::SettingsValues(),
                                *env_.sessionOf(made.file).protector);
        } catch (const platform::IniError& e) {
            env_.boxes.Error(&over, QStringLiteral("Не удалось создать файл настроек %1: %2")
                                        .arg(PathText(made.file), QString::fromUtf8(e.what())));
            return;
        }
        Add(made.file);
        over.Session().Note("Добавлен аккаунт " + platform::PathToUtf8(made.file));
        ShowNames();
        if (env_.added)
            env_.added(made.file);
        if (over.isVisible())
            ShowAccount(Count() - 1);
        else
            shown_ = Count() - 1;
        return;
    }
}

void AccountWindows::RemoveShownAccount() {
    if (Count() < 2)
        return; // the program keeps one account at least
    const std::size_t gone = shown_;
    TForm1& form = ShownForm();
    const fs::path file = SettingsPath(gone);
    const QString journal = PathText(form.Session().JournalFile());
    // Its autostart entry would start the program on a file that is gone.
    const bool autostart = env_.autostartEnabled && env_.autostartEnabled(file);
    const auto answer = env_.boxes.Show(
        &form,
        QStringLiteral("Удалить аккаунт \"%1\"?\n\nБот этого аккаунта будет остановлен, а его "
                       "файл настроек %2 удален. Журнал работы бота останется в файле %3.%4")
            .arg(NameOf(file), PathText(file), journal,
                 autostart ? QStringLiteral(" Автозапуск этого аккаунта будет выключен.")
                           : QString()),
        MessageBoxes::Icon::Warning, MessageBoxes::Buttons::YesNo);
    if (answer != MessageBoxes::Answer::Yes)
        return;
    if (form.BotRunning() || form.StartWaiting())
        form.StopBot(notify::StopBy::Button);
    std::error_code error;
    if (!fs::remove(file, error) && error) {
        env_.boxes.Error(&form, QStringLiteral("Не удалось удалить файл настроек %1: %2")
                                    .arg(PathText(file), QString::fromStdString(error.message())));
        return;
    }
    if (autostart && env_.setAutostart)
        env_.setAutostart(false, file);
    form.Session().Note("Аккаунт удален: файл настроек " + platform::PathToUtf8(file) +
                        " удален, журнал остался в " + journal.toStdString());
    // The next account comes up in its place; the window goes once its button's click is
    // over (it is inside it now).
    ShowAccount(gone == 0 ? 1 : 0);
    form.hide();
    QTimer::singleShot(0, this, [this, gone, file] {
        Forget(*accounts_[gone]);
        accounts_.erase(accounts_.begin() + std::ptrdiff_t(gone));
        if (shown_ > gone)
            --shown_;
        ShowNames();
        if (env_.removed)
            env_.removed(file);
    });
}

} // namespace tarmaq::app
