#include "Unit1.h"

#include "AppIcon.h"
#include "Bridge.h"
#include "CountValidator.h"
#include "Fonts.h"
#include "IniFile.h"
#include "JournalWindow.h"
#include "LateBridge.h"
#include "MessageBoxes.h"
#include "NoticesWindow.h"
#include "PanelText.h"
#include "Settings.h"
#include "StartCheck.h"
#include "Utf8.h"
#include "WebEngineSetup.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QHideEvent>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QTime>
#include <QTimeEdit>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tarmaq::app {
namespace {

QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}
std::string Utf8(const QString& text) {
    return text.toUtf8().toStdString();
}
QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text);
}

// The keys panel as laid out beside the 230-pixel status line.
constexpr int KeysPanelWidth = 100;
// The account chooser's row above the tabs.
constexpr int ChooserBarHeight = 30;

} // namespace

QString AboutText() {
    return QStringLiteral("Версия: 1.0\n"
                          "Дата: 14.06.2014\n"
                          "\n"
                          "Программа автоматически:\n"
                          "   1. Собирает прибыль с фирм.\n"
                          "   2. Принимает и обслуживает транзитные самолеты.\n"
                          "   3. -----\n"
                          "   4. -----\n"
                          "\n"
                          "Примечание: программа закрывается по нажатию ПКМ по иконке в трее и "
                          "выборе пункта \"Закрыть\", а по нажатию крестика, просто "
                          "сворачивается в трей.");
}

// The window's side of its session: what the bot says as the window shows it, and the boxes
// for what needs the user.
class TForm1::View : public bot::BotListener, public SessionFront {
public:
    explicit View(TForm1& form) : form_(form) {}

    // bot::BotListener
    void StatusSaid(const bot::Status& status) override { form_.ShowStatus(status); }
    void KeysCounted(const std::u16string& text) override { form_.ShowKeys(text); }
    void HintSet(const std::u16string& text) override {
        form_.botHint_ = Q(text);
        form_.UpdateTrayHint();
    }
    void UserNotified(const std::u16string& text) override { form_.TellBesideTheIcon(Q(text)); }
    void ErrorReported(const std::string& utf8Message) override {
        form_.statusPanel0_->setText(FromUtf8(utf8Message));
    }

    // SessionFront
    void AskToLogIn(const QString& text, std::function<void()> closed) override {
        form_.AskToLogIn(text, std::move(closed));
    }
    bool ShowError(const QString& text, std::function<void()> closed) override {
        return form_.env_.boxes.OpenError(text, std::move(closed));
    }
    void LoginRefused(const QString& text) override { form_.LoginRefused(text); }

private:
    TForm1& form_;
};

TForm1::TForm1(FormEnvironment environment, QWidget* parent)
    : QMainWindow(parent), env_(std::move(environment)), ui_(std::make_unique<Ui::TForm1>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // Under the application's style sheet the controls take their font from it (it names
    // the same one), not from the window.
    setFont(QFont(QStringLiteral("Tahoma"), 9));
    setWindowIcon(AppIcon());
    setFixedSize(392, 435);
    ui_->PageControl->setCurrentIndex(0);

    // The radio group: item -1 is "none checked".
    authButtons_ = new QButtonGroup(this);
    authButtons_->setExclusive(true);
    authButtons_->addButton(ui_->AuthItem0, 0);
    authButtons_->addButton(ui_->AuthItem1, 1);
    ui_->AuthItem0->setText(QStringLiteral("Через ") +
                            FromUtf8(env_.session.Session().Sites().gameName));
    ui_->AuthItem1->setText(QStringLiteral("Через ") +
                            FromUtf8(env_.session.Session().Sites().portalName));

    // Status bar: panel 0 is the status line, panel 1 the keys count.
    statusPanel0_ = new QLabel(this);
    statusPanel0_->setObjectName(QStringLiteral("StatusPanel0"));
    statusPanel0_->setFixedWidth(230);
    statusPanel1_ = new QLabel(this);
    statusPanel1_->setObjectName(QStringLiteral("StatusPanel1"));
    statusPanel1_->setFixedWidth(KeysPanelWidth);
    ui_->StatusBar->addWidget(statusPanel0_);
    ui_->StatusBar->addWidget(statusPanel1_);
    ui_->StatusBar->setFixedHeight(19);

    // The numbers take digits only as they are typed; a value from the file is shown as it
    // is, and the Start's check still names one it cannot use.
    for (QLineEdit* edit : {ui_->ServiceEdit, ui_->TransitEdit, ui_->TimerEdit})
        edit->setValidator(new CountValidator(edit));

    // Over the view while the page is let go between cycles: a note needs no render process.
    restNote_ = new QLabel(ui_->WebPage);
    restNote_->setObjectName(QStringLiteral("RestNote"));
    restNote_->setAlignment(Qt::AlignCenter);
    restNote_->setWordWrap(true);
    restNote_->setAttribute(Qt::WA_TransparentForMouseEvents); // never in the way of a click
    restNote_->hide();
    ui_->WebPage->installEventFilter(this);

    ownTray_ = env_.tray == nullptr;
    tray_ = ownTray_ ? new TrayIcon(this) : env_.tray;

    // The session on the view's browser, which is made later (see EngineMade); the fence is
    // the session's from its first load on. The window is made ready for the view now, before
    // its first show.
    browser::PrepareView(*ui_->Web);
    bridge_ = &env_.session.Bridge();
    bridge_->MakeBy([this]() -> browser::Bridge& { return MakeEngine(); });
    view_ = std::make_unique<View>(*this);
    session_ = &env_.session.Session();
    session_->SetFront(view_.get());
    session_->AddListener(*view_);
    // What the user types is what the bot reads, from the moment it is typed.
    PushSettings();
    for (const auto& binding : Bindings()) {
        if (binding.edit)
            connect(binding.edit, &QLineEdit::textChanged, this, [this] { PushSettings(); });
        else if (binding.check)
            connect(binding.check, &QCheckBox::toggled, this, [this] { PushSettings(); });
        else if (binding.time)
            connect(binding.time, &QTimeEdit::timeChanged, this, [this] { PushSettings(); });
    }
    connect(authButtons_, &QButtonGroup::idToggled, this, [this] { PushSettings(); });
    connect(session_.get(), &BotSession::RunningChanged, this,
            [this](bool running) { BotRunningChanged(running); });
    connect(session_.get(), &BotSession::NextCycleChanged, this, [this] { UpdateTrayHint(); });
    connect(session_.get(), &BotSession::HandlerEnded, this, [this] { RestWhenIdle(); });
    // The way in shows on "Просмотр".
    connect(session_.get(), &BotSession::WayInBeginning, this,
            [this] { ui_->PageControl->setCurrentWidget(ui_->WebPage); });
    connect(session_.get(), &BotSession::CycleEnded, this, [this] {
        if (journalWindow_)
            journalWindow_->Refresh();
    });
    connect(session_.get(), &BotSession::CycleSaved, this, [this](const journal::CycleRow& row) {
        if (journalWindow_)
            journalWindow_->ShowCycleUnderWay(row);
    });

    if (ownTray_) {
        connect(tray_, &TrayIcon::RestoreRequested, this, [this] { RestoreFromTray(); });
        connect(tray_, &TrayIcon::CloseChosen, this, [this] { Guarded([this] { N1Click(); }); });
        connect(tray_, &TrayIcon::BotActionChosen, this, [this] { StartOrStopFromTray(); });
        connect(tray_, &TrayIcon::JournalChosen, this,
                [this] { Guarded([this] { OpenJournal(); }); });
        connect(tray_, &TrayIcon::NoticesChosen, this,
                [this] { Guarded([this] { OpenNotices(); }); });
    }
    connect(ui_->JournalButton, &QPushButton::clicked, this,
            [this] { Guarded([this] { OpenJournal(); }); });
    connect(ui_->NoticesButton, &QPushButton::clicked, this,
            [this] { Guarded([this] { OpenNotices(); }); });
    ui_->AddAccountButton->setVisible(bool(env_.addAccount));
    ui_->RemoveAccountButton->hide(); // while there is one account
    connect(ui_->AddAccountButton, &QPushButton::clicked, this,
            [this] { Guarded([this] { env_.addAccount(); }); });
    connect(ui_->RemoveAccountButton, &QPushButton::clicked, this,
            [this] { Guarded([this] { env_.removeAccount(); }); });

    connect(session_.get(), &BotSession::NextCycleChanged, this, [this] {
        if (restNote_->isVisibleTo(ui_->WebPage))
            restNote_->setText(RestNoteText());
    });

    connect(ui_->StartButton, &QPushButton::clicked, this,
            [this] { Guarded([this] { StartButtonClick(); }); });
    connect(ui_->PassCheck, &QCheckBox::clicked, this,
            [this] { Guarded([this] { PassCheckClick(); }); });
    ui_->AutostartCheck->setVisible(bool(env_.setAutostart));
    if (env_.autostartEnabled)
        ui_->AutostartCheck->setChecked(env_.autostartEnabled());
    connect(ui_->AutostartCheck, &QCheckBox::clicked, this,
            [this] { Guarded([this] { AutostartCheckClick(); }); });

    // Construction: title, about text, then the settings.
    setWindowTitle(QStringLiteral("Tarmaq Bot"));
    ui_->AboutLabel->setText(AboutText());
    session_->SayStatus(bot::StatusKind::LoadingSettings);
    // A password or a file that could not be read is said, not passed off as loaded.
    session_->SayStatus(LoadSettingsOrSayWhy().status);
    // The journal after the settings: one that cannot be kept is said last.
    session_->KeepJournal();
    // The player's Telegram chat steers the bot as the buttons do, from now on.
    if (!session_->SettingsUnread())
        session_->TakeNotices(ControlsValues());
    session_->SteerFromTelegram(CommandSteering());

    // Laid out for Tahoma; a wider font still shows every caption whole.
    FitCaptions(ui_->PageControl);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    if (ownTray_)
        tray_->Show();
    // A window that is not shown has nothing to draw first.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            bridge_->Make();
    });
}

browser::Bridge& TForm1::MakeEngine() {
    auto& made = browser::MakeBridge(*ui_->Web, *this, [](const std::u16string&) { return false; });
    // A load of anything but the blank page brings the page back: the note goes.
    connect(ui_->Web->page(), &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo& info) {
                if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus &&
                    !IsBlank(info.url())) {
                    restAsked_ = false;
                    restNote_->hide();
                }
            });
    return made;
}

bool TForm1::EngineMade() const {
    return bridge_->Made();
}

bool TForm1::event(QEvent* event) {
    const bool firstPaint = event->type() == QEvent::Paint && !painted_;
    const bool handled = QMainWindow::event(event);
    if (firstPaint) {
        painted_ = true;
        // After the drawing has reached the screen, which follows this event.
        QTimer::singleShot(0, this, [this] { EngineAfterFirstPaint(); });
    }
    return handled;
}

void TForm1::EngineAfterFirstPaint() {
    bridge_->Make();
    if (!startWaiting_)
        return;
    startWaiting_ = false;
    StartWithSavedSettings();
}

TForm1::~TForm1() {
    // Nothing the session tells from now on reaches the window being taken apart (a read of
    // the page answered as the page goes ends its handler, which says so).
    disconnect(session_.get(), nullptr, this, nullptr);
    session_->SteerFromTelegram(std::nullopt); // the commands steered this window
    delete journalWindow_.data();              // it reads the journal, which goes with the session
    delete noticesWindow_.data();
    // The session outlives the window (the application ends it next): nothing of the
    // window's hears from it any more, and the page goes with the window.
    session_->SetFront(nullptr);
    session_->RemoveListener(*view_);
    bridge_->LetGo();
}

void TForm1::PushSettings() {
    env_.session.Settings().Set(ControlsSettings());
}

void TForm1::RestWhenIdle() {
    // Between cycles: the bot waits for its main tick and nothing else (never from inside
    // its own handling, whose waits and reads run the event loop); the window hidden.
    if (session_->BetweenCycles() && !isVisible())
        RestPage();
}

void TForm1::RestPage() {
    restAsked_ = true;
    bridge_->Rest();
}

bool TForm1::IsBlank(const QUrl& url) {
    return url.isEmpty() || url == QUrl(QStringLiteral("about:blank"));
}

void TForm1::ShowRestNoteIfLetGo() {
    // Let go, or on its way there (a blank page that a wake stopped short of the rest).
    // Before the engine is made there is no page either (and the view's url would make one).
    if (!restAsked_ || !(bridge_->Resting() || IsBlank(ui_->Web->url())))
        return;
    restNote_->setText(RestNoteText());
    restNote_->setGeometry(ui_->WebPage->rect());
    restNote_->show();
    restNote_->raise();
}

QString TForm1::RestNoteText() {
    const QString next = session_->NextCycleText();
    if (next.isEmpty())
        return QStringLiteral("Страница игры выгружена из памяти, пока бот остановлен.\n"
                              "Она откроется снова, когда бот начнет работу.");
    return QStringLiteral("Пока окно было скрыто, страница игры выгружена из памяти "
                          "до следующего цикла.\n\n") +
           next;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->WebPage && event->type() == QEvent::Resize)
        restNote_->setGeometry(ui_->WebPage->rect());
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::SetAuthItem(int item) {
    if (item < 0) {
        // An exclusive group cannot uncheck its last button; lift it for a moment.
        authButtons_->setExclusive(false);
        for (auto* button : authButtons_->buttons())
            button->setChecked(false);
        authButtons_->setExclusive(true);
        return;
    }
    authButtons_->button(item)->setChecked(true);
}

std::vector<TForm1::Binding> TForm1::Bindings() const {
    // The way in is the radio group's item.
    return {{"Type"},
            {"Login", ui_->LoginEdit},
            {"Pass", ui_->PassEdit},
            {"GetMoney", nullptr, ui_->MoneyCheck},
            {"Services", ui_->ServiceEdit},
            {"GetTransit", nullptr, ui_->TransitCheck},
            {"Transits", ui_->TransitEdit},
            {"MainPause", ui_->TimerEdit},
            {"WorkHours", nullptr, ui_->WorkHoursCheck},
            {"WorkFrom", nullptr, nullptr, ui_->WorkFromEdit},
            {"WorkTo", nullptr, nullptr, ui_->WorkToEdit}};
}

TForm1::Binding TForm1::BindingOf(const shell::SettingKey& key) const {
    for (const auto& binding : Bindings())
        if (std::string_view(binding.key) == key.key)
            return binding;
    throw std::logic_error(std::string("no control for the setting ") + key.key);
}

void TForm1::ShowSettings(const shell::SettingsValues& values,
                          const std::vector<std::string>& only) {
    const auto clock = QStringLiteral("HH:mm");
    for (const auto& key : shell::SettingKeys()) {
        if (key.writtenOnly)
            continue; // the control stays as laid out
        if (!only.empty() &&
            std::find(only.begin(), only.end(), std::string_view(key.key)) == only.end())
            continue;
        if (key.notify) { // kept for the next save: the notices have a window of their own
            shell::CopySetting(key, values, notices_);
            continue;
        }
        const Binding control = BindingOf(key);
        switch (key.kind) {
        case shell::SettingKind::Item:
            SetAuthItem(shell::AuthItemFromType(values.*key.item));
            break;
        case shell::SettingKind::Text:
        case shell::SettingKind::Password:
            control.edit->setText(FromUtf8(values.*key.text));
            break;
        case shell::SettingKind::Count: {
            // The fields take two typed characters; a longer value from the file is shown
            // and saved whole (the field would otherwise cut it), and that field takes as
            // many.
            const QString text = FromUtf8(values.*key.text);
            control.edit->setMaxLength(std::max(control.edit->maxLength(), int(text.size())));
            if (auto* digits = control.edit->findChild<CountValidator*>())
                digits->SetLoaded(text); // taken as it is, and mended by typing over it
            control.edit->setText(text);
            break;
        }
        case shell::SettingKind::Flag:
        case shell::SettingKind::Switch:
            control.check->setChecked(values.*key.flag);
            break;
        case shell::SettingKind::Clock:
            control.time->setTime(QTime::fromString(FromUtf8(values.*key.text), clock));
            break;
        }
    }
}

shell::SettingsValues TForm1::ControlsValues() const {
    shell::SettingsValues values;
    for (const auto& key : shell::SettingKeys()) {
        if (key.notify) {
            shell::CopySetting(key, notices_, values);
            continue;
        }
        const Binding control = BindingOf(key);
        if (key.item)
            values.*key.item = authButtons_->checkedId();
        else if (control.edit)
            values.*key.text = Utf8(control.edit->text());
        else if (control.time)
            values.*key.text = Utf8(control.time->time().toString(QStringLiteral("HH:mm")));
        else
            values.*key.flag = control.check->isChecked();
    }
    return values;
}

bot::BotSettings TForm1::ControlsSettings() const {
    // As a bot without a window reads the file's values.
    return shell::BotSettingsOf(ControlsValues());
}

BotSession::Loaded TForm1::LoadSettingsOrSayWhy() {
    const auto loaded = session_->LoadSettings();
    if (!session_->SettingsUnread())
        ShowSettings(loaded.values); // otherwise the controls keep the defaults
    storedPasswordUnreadable_ = loaded.passwordUnreadable;
    UpdateTrayHint();
    return loaded;
}

std::optional<QString> TForm1::TakeSettingsFromFile(const std::vector<std::string>& keys) {
    // Controls that kept their defaults, the file unread till now, take every value: the
    // next Start would otherwise write the defaults over the rest of the file.
    const bool unreadTillNow = session_->SettingsUnread();
    const auto loaded = session_->LoadSettings();
    if (session_->SettingsUnread())
        return FromUtf8(loaded.said);
    ShowSettings(loaded.values, unreadTillNow ? std::vector<std::string>() : keys);
    session_->TakeNotices(ControlsValues());
    UpdateTrayHint();
    std::string named;
    for (const auto& key : keys)
        named += (named.empty() ? "" : ", ") + key;
    session_->Note("Новые значения из файла настроек взяты в окно: " + named);
    return std::nullopt;
}

bool TForm1::SettingsFileRead() {
    if (!session_->SettingsUnread())
        return true;
    const auto loaded = LoadSettingsOrSayWhy();
    session_->SayStatus(loaded.status);
    if (session_->SettingsUnread())
        env_.boxes.Error(this, FromUtf8(loaded.said));
    else
        env_.boxes.Show(this,
                        QStringLiteral("Файл настроек прочитан, его значения теперь на вкладке "
                                       "\"Настройки\". Проверьте их и нажмите \"Старт\" ещё раз."),
                        MessageBoxes::Icon::Information, MessageBoxes::Buttons::Ok);
    return false;
}

void TForm1::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    FormCloseQuery(canClose);
    if (canClose)
        event->accept();
    else
        event->ignore();
}

void TForm1::FormCloseQuery(bool& canClose) {
    if (!TrayIcon::Available()) {
        // Nothing to hide to and no "Закрыть" to reach: closing the window ends the program.
        canClose = true;
        session_->Note("Программа завершена: окно закрыто");
        QCoreApplication::exit(0);
        return;
    }
    HideToTray();
    canClose = false; // the window stays alive and the bot goes on
}

void TForm1::HideToTray() {
    hide(); // the window and its taskbar button go; the icon stays
}

void TForm1::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    if (!event->spontaneous())
        QTimer::singleShot(0, this, [this] { RestWhenIdle(); }); // once the view is hidden too
}

void TForm1::showEvent(QShowEvent* event) {
    ShowRestNoteIfLetGo(); // shown by other ways than from the icon
    QMainWindow::showEvent(event);
    if (!painted_)
        // A window the system never lets draw (shown minimised, say) gets its engine all the same.
        QTimer::singleShot(2000, this, [this] {
            if (!painted_) {
                painted_ = true;
                EngineAfterFirstPaint();
            }
        });
}

void TForm1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && TrayIcon::Available())
        QTimer::singleShot(0, this, [this] {
            if (isMinimized())
                hide();
        });
}

void TForm1::ShowForTheUser(QWidget* tab) {
    RestoreFromTray();
    ui_->PageControl->setCurrentWidget(tab);
}

void TForm1::AskToLogIn(const QString& text, std::function<void()> closed) {
    // "Войти" is on the page: the window comes up showing it (also after a hidden start).
    ShowForTheUser(ui_->WebPage);
    env_.boxes.Open(this, text, MessageBoxes::Icon::Information, std::move(closed));
}

void TForm1::LoginRefused(const QString& text) {
    // Once the bot's handling has ended: over the window, where the login is mended.
    QTimer::singleShot(0, this, [this, text] {
        ShowForTheUser(ui_->MainPage);
        env_.boxes.Error(this, text);
    });
}

void TForm1::RestoreFromTray() {
    if (env_.comingUp)
        env_.comingUp();
    ShowRestNoteIfLetGo(); // the woken page is blank until the bot's next load
    bridge_->Wake();       // a shown page is a live one
    showNormal();
    raise();
    activateWindow();
}

void TForm1::AutostartCheckClick() {
    const bool wanted = ui_->AutostartCheck->isChecked();
    // The box shows what is there: unchanged when the entry could not be written.
    ui_->AutostartCheck->setChecked(!wanted);
    env_.setAutostart(wanted);
    ui_->AutostartCheck->setChecked(wanted);
    session_->Note(wanted ? "Автозапуск включен" : "Автозапуск выключен");
}

void TForm1::StartWithSavedSettings() {
    if (!painted_ && !EngineMade() && isVisible()) {
        // The window comes up first; the start follows the engine made after it is drawn.
        startWaiting_ = true;
        return;
    }
    ui_->PageControl->setCurrentWidget(ui_->SettingsPage);
    Guarded([this] { StartButtonClick(); });
}

void TForm1::StopBot(notify::StopBy who) {
    // A start still waiting for the engine is called off: the bot never ran, nothing stops.
    if (std::exchange(startWaiting_, false) && !session_->Running())
        return;
    session_->Stop(who);
}

void TForm1::BotRunningChanged(bool running) {
    ui_->StartButton->setText(running ? QStringLiteral("Стоп") : QStringLiteral("Старт"));
    tray_->SetBotRunning(running);
    ui_->SettingsPage->setEnabled(!running);
    if (running)
        return;
    UpdateTrayHint();
    // The page is let go, as between cycles; never under a read of the stopped run's.
    if (!isVisible() && !session_->Cycle().Busy())
        RestPage();
}

void TForm1::OpenJournal() {
    if (!journalWindow_) {
        auto* window = new JournalWindow(session_->JournalFile(),
                                         [this] { return session_->NextCycleText(); });
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowIcon(AppIcon());
        const auto kept = shell::LoadJournalWindowSize(session_->SettingsPath());
        window->PlaceOn(screen(),
                        kept ? QSize(kept->first, kept->second) : JournalWindow::DefaultSize);
        connect(session_.get(), &BotSession::NextCycleChanged, window,
                &JournalWindow::ShowNextCycle);
        connect(window, &JournalWindow::Closed, this, [this](QSize size) {
            if (session_->SettingsUnread())
                return; // the file is never written while it cannot be read
            try {
                shell::SaveJournalWindowSize(session_->SettingsPath(), size.width(), size.height());
            } catch (const platform::IniError& e) {
                session_->Note(e.what());
            }
        });
        journalWindow_ = window;
        if (env_.journalAccounts)
            env_.journalAccounts(*window);
    } else {
        if (env_.journalAccounts)
            env_.journalAccounts(*journalWindow_);
        journalWindow_->Refresh();
    }
    journalWindow_->show();
    journalWindow_->raise();
    journalWindow_->activateWindow();
}

JournalWindow* TForm1::JournalView() {
    return journalWindow_;
}

SessionCommands::Steering TForm1::CommandSteering() {
    SessionCommands::Steering steering;
    steering.window = true;
    // Why it did not start is in the window's box, as after the button.
    // Nobody may be at the screen: what keeps the bot from starting is answered in the chat,
    // never left in a box that would hold the commands until someone closes it.
    steering.start = [this]() -> QString {
        if (session_->SettingsUnread())
            return QStringLiteral("файл настроек не прочитан, откройте окно программы");
        if (const auto cannot = shell::WhyTheBotCannotStart(ControlsValues(), /* withWindow */ true,
                                                            storedPasswordUnreadable_)) {
            switch (cannot->why) {
            case shell::CannotStart::Why::PasswordUnreadable:
                return FromUtf8(shell::UnreadablePassword);
            case shell::CannotStart::Why::UnusableSetting:
                return FromUtf8(cannot->unusable->message);
            default:
                return QStringLiteral("Сначала введите ваш логин и пароль!");
            }
        }
        StartWithSavedSettings();
        return QString();
    };
    steering.starting = [this] { return StartWaiting(); };
    steering.stop = [this] { StopBot(notify::StopBy::Command); };
    steering.boxWaits = [] { return QApplication::activeModalWidget() != nullptr; };
    return steering;
}

void TForm1::OpenNotices() {
    if (!noticesWindow_) {
        auto* window = new NoticesWindow(session_->SettingsPath(), *session_->Protector());
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowIcon(AppIcon());
        // What the window saved is this window's to keep too: the next Start writes it back.
        connect(window, &NoticesWindow::Saved, this,
                [this](const std::vector<std::string>& keys) { TakeSettingsFromFile(keys); });
        noticesWindow_ = window;
    } else {
        noticesWindow_->Load();
    }
    noticesWindow_->show();
    noticesWindow_->raise();
    noticesWindow_->activateWindow();
}

NoticesWindow* TForm1::NoticesView() {
    return noticesWindow_;
}

QStringList TForm1::TrayHints() {
    // "Tarmaq Bot" first, then the account (two copies side by side are told apart by it),
    // the bot's own lines and when the next cycle comes. A hint too long for the icon drops
    // the next cycle first, then the account.
    QStringList lines = botHint_.split(QLatin1Char('\n'));
    const QString account = FromUtf8(session_->Account());
    const QString password = ui_->PassEdit->text();
    if (!account.isEmpty() && (password.isEmpty() || !account.contains(password)))
        lines.insert(1, account);
    const QString body = lines.join(QLatin1Char('\n'));
    // Outside the hours the bot's own hint says when it goes on.
    const QString next = session_->OutsideHours() ? QString() : session_->NextCycleText();
    QStringList hints; // the fullest first
    if (!next.isEmpty())
        hints << body + QLatin1Char('\n') + next;
    hints << body << botHint_;
    return hints;
}

void TForm1::UpdateTrayHint() {
    if (!ownTray_) {
        emit TrayHintChanged();
        return;
    }
    for (const QString& hint : TrayHints())
        if (tray_->SetHint(hint))
            break;
}

void TForm1::TellBesideTheIcon(const QString& text) {
    tray_->ShowMessage(accountName_.isEmpty() ? text : accountName_ + QStringLiteral(": ") + text);
}

void TForm1::StartOrStopFromTray() {
    if (BotRunning())
        Guarded([this] { StopBot(notify::StopBy::Button); });
    else
        StartWithSavedSettings();
}

void TForm1::ShowAccounts(const QStringList& names, int mine) {
    const bool several = names.size() > 1;
    accountName_ = several ? names.value(mine) : QString();
    ui_->RemoveAccountButton->setVisible(several && env_.removeAccount);
    if (several && !chooser_) {
        // Above the tabs, in the main window's place for a menu: everything below moves down
        // by its height, together.
        chooserBar_ = new QWidget(this);
        chooserBar_->setObjectName(QStringLiteral("AccountBar"));
        chooserBar_->setFixedHeight(ChooserBarHeight);
        auto* label = new QLabel(QStringLiteral("Аккаунт:"), chooserBar_);
        label->setGeometry(8, 8, 60, 22);
        chooser_ = new QComboBox(chooserBar_);
        chooser_->setObjectName(QStringLiteral("AccountChooser"));
        chooser_->setToolTip(QStringLiteral("Аккаунт, который показывает окно"));
        chooser_->setGeometry(72, 8, 312, 22);
        label->setBuddy(chooser_);
        connect(chooser_, &QComboBox::activated, this, [this](int account) {
            // The chosen one shows itself; this window keeps its own account chosen.
            QSignalBlocker quiet(chooser_);
            chooser_->setCurrentIndex(chooser_->findText(accountName_));
            emit AccountChosen(account);
        });
        setMenuWidget(chooserBar_);
    }
    if (chooser_) {
        QSignalBlocker quiet(chooser_);
        chooser_->clear();
        chooser_->addItems(names);
        chooser_->setCurrentIndex(mine);
        chooserBar_->setVisible(several);
    }
    setFixedSize(392, 435 + (several ? ChooserBarHeight : 0));
    UpdateTrayHint();
}

void TForm1::N1Click() {
    // Ends the program at once: the close request is not asked. bot.log says what ended it,
    // as it does for a signal.
    session_->Note("Программа завершена: выбран пункт «Закрыть»");
    QCoreApplication::exit(0);
}

void TForm1::PassCheckClick() {
    if (ui_->PassCheck->isChecked()) {
        ui_->PassEdit->setEchoMode(QLineEdit::Normal);
        ui_->PassCheck->setText(QStringLiteral("Скрыть"));
    } else {
        ui_->PassEdit->setEchoMode(QLineEdit::Password);
        ui_->PassCheck->setText(QStringLiteral("Показать"));
    }
}

void TForm1::StartButtonClick() {
    // While the bot runs the button reads "Стоп".
    if (BotRunning()) {
        StopBot(notify::StopBy::Button);
        return;
    }
    // A settings file that could not be read at start-up is read again, never written over.
    if (!SettingsFileRead())
        return;
    // The password field is empty because the stored one does not open here: that is what
    // is said, not that none was ever given.
    const auto cannot = shell::WhyTheBotCannotStart(ControlsValues(), /* withWindow */ true,
                                                    storedPasswordUnreadable_);
    if (cannot && cannot->why != shell::CannotStart::Why::UnusableSetting) {
        env_.boxes.Error(this, cannot->why == shell::CannotStart::Why::PasswordUnreadable
                                   ? FromUtf8(shell::UnreadablePassword)
                                   : QStringLiteral("Сначала введите ваш логин и пароль!"));
        return;
    }
    // The fields are checked before anything starts: a bad number would start the bot
    // without its main timer, which then never repeats a cycle.
    if (cannot) {
        const Bad bad{BindingOf(*cannot->unusable->key).edit, FromUtf8(cannot->unusable->message)};
        env_.boxes.Error(this, bad.message);
        // Where it is mended: its tab, the field, the bad value selected.
        for (QWidget* tab : {ui_->MainPage, ui_->SettingsPage})
            if (tab->isAncestorOf(bad.edit))
                ui_->PageControl->setCurrentWidget(tab);
        bad.edit->setFocus(Qt::OtherFocusReason);
        bad.edit->selectAll();
        return;
    }
    if (ui_->PageControl->currentWidget() != ui_->SettingsPage) {
        const auto answer = env_.boxes.Show(
            this,
            QStringLiteral("Сначала необходимо настроить бота.\nВы уже посетили раздел настроек?"),
            MessageBoxes::Icon::Warning, MessageBoxes::Buttons::YesNo);
        ui_->PageControl->setCurrentWidget(ui_->SettingsPage);
        if (answer == MessageBoxes::Answer::Yes)
            ui_->StartButton->click(); // runs the whole command again, now from the settings tab
        return;
    }
    bridge_->Make(); // a Start before the engine is there waits for it
    session_->Start(ControlsValues());
}

void TForm1::ShowStatus(const bot::Status& status) {
    // The panel is narrow: the program's own long texts are shortened there, and the whole
    // text is on hovering (and in the log).
    const QString whole = Q(bot::StatusText(status));
    statusPanel0_->ensurePolished();
    const int room = statusPanel0_->contentsRect().width() - 2 * statusPanel0_->margin();
    statusPanel0_->setText(PanelText(status, statusPanel0_->fontMetrics(), room));
    statusPanel0_->setToolTip(whole);
}

void TForm1::ShowKeys(const std::u16string& text) {
    statusPanel1_->setText(Q(text));
    // Laid out for a smaller font: the count widens its panel rather than being cut.
    statusPanel1_->setFixedWidth(std::max(KeysPanelWidth, statusPanel1_->sizeHint().width()));
    TellBesideTheIcon(Q(text)); // a key found, told also while the window is hidden
}

} // namespace tarmaq::app
