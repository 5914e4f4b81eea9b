#include "Unit1.h"

#include "ActivityLog.h"
#include "AppIcon.h"
#include "CountValidator.h"
#include "Bridge.h"
#include "Fonts.h"
#include "IniFile.h"
#include "JournalWindow.h"
#include "MessageBox.h"
#include "NavigationSound.h"
#include "PageCopies.h"
#include "PanelText.h"
#include "Settings.h"
#include "TarmaqApplication.h"
#include "TarmaqConfig.h"
#include "Utf8.h"
#include "WebEngineSetup.h"
#include "ui_Unit1.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDateTime>
#include <QEventLoop>
#include <QHideEvent>
#include <QShowEvent>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>

namespace tarmaq::app {
namespace {

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }
std::u16string U(const QString& text) { return text.toStdU16String(); }
std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }
QString FromUtf8(const std::string& text) { return QString::fromUtf8(text); }

// The keys panel as laid out beside the 230-pixel status line.
constexpr int KeysPanelWidth = 100;

} // namespace

SiteAddresses SiteAddresses::FromBuild() {
    return {config::GameUrl, config::PortalGameUrl, config::PortalUrl, config::GameName,
            config::PortalName};
}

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
    ui_->AuthItem0->setText(QStringLiteral("Через ") + FromUtf8(env_.sites.gameName));
    ui_->AuthItem1->setText(QStringLiteral("Через ") + FromUtf8(env_.sites.portalName));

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

    tray_ = new TrayIcon(this);
    connect(tray_, &TrayIcon::RestoreRequested, this, [this] { RestoreFromTray(); });
    connect(tray_, &TrayIcon::CloseChosen, this, [this] { Guarded([this] { N1Click(); }); });
    connect(tray_, &TrayIcon::BotActionChosen, this, [this] {
        if (botRunning_)
            Guarded([this] { StopBot(); });
        else
            StartWithSavedSettings();
    });
    connect(tray_, &TrayIcon::JournalChosen, this, [this] { Guarded([this] { OpenJournal(); }); });
    connect(ui_->JournalButton, &QPushButton::clicked, this, [this] { Guarded([this] { OpenJournal(); }); });

    mainTimer_ = new Timer(300000, this);
    transitTimer_ = new Timer(40000, this);
    connect(mainTimer_, &Timer::Tick, this, [this] { Guarded([this] { MainTimerTimer(); }); });
    connect(transitTimer_, &Timer::Tick, this,
            [this] { Guarded([this] { TransitTimerTimer(); }); });
    // The pause before a failed page is loaded again: one tick, through the bot's gate.
    retryTimer_ = new QTimer(this);
    retryTimer_->setSingleShot(true);
    connect(retryTimer_, &QTimer::timeout, this,
            [this] { Guarded([this] { cycle_->RetryTimerTimer(); }); });

    // Redirects of the bot's own loads stay within the ways in, as its links do.
    bridge_ = &browser::MakeBridge(*ui_->Web, *this, [this](const std::u16string& url) {
        return cycle_ && cycle_->Fence().Allows(url);
    });
    cycle_ = std::make_unique<bot::BotCycle>(
        *bridge_, *this,
        bot::BotConfig{text::Utf8ToUtf16(env_.sites.portalUrl),
                       text::Utf8ToUtf16(env_.sites.portalName),
                       text::Utf8ToUtf16(env_.sites.gameUrl),
                       text::Utf8ToUtf16(env_.sites.portalGameUrl)});
    bridge_->OnDocumentComplete = [this](const browser::LoadOutcome& load) {
        Guarded([&] { WebDocumentComplete(load); });
    };
    bridge_->OnLog = [this](const std::string& text) {
        if (env_.log)
            env_.log->Note(text);
    };
    // A load of anything but the blank page brings the page back: the note goes.
    connect(ui_->Web->page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus && !IsBlank(info.url())) {
            restAsked_ = false;
            restNote_->hide();
        }
    });
    connect(this, &TForm1::NextCycleChanged, this, [this] {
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
    SetStatus(u"Загружаем настройки...");
    // A password or a file that could not be read is said, not passed off as loaded.
    SetStatus(text::Utf8ToUtf16(LoadSettingsOrSayWhy()));

    // Who hears what the bot does: the window, the log and the journal (one that cannot be
    // kept is said after the settings).
    cycle_->AddListener(*this);
    if (env_.log)
        cycle_->AddListener(*env_.log);
    journal_ = std::make_unique<journal::JournalRecorder>(
        JournalFile(),
        [] { return std::int64_t(QDateTime::currentSecsSinceEpoch()); },
        [this](std::string text) { return Masked(std::move(text)); },
        [this](const std::string& problem) { ReportError(problem); });
    journal_->OnCycleEnded = [this](const journal::CycleRow&) {
        if (journalWindow_)
            journalWindow_->Refresh();
    };
    journal_->OnCycleSaved = [this](const journal::CycleRow& row) {
        if (journalWindow_)
            journalWindow_->ShowCycleUnderWay(row);
    };
    cycle_->AddListener(*journal_);

    // Laid out for Tahoma; a wider font still shows every caption whole.
    FitCaptions(ui_->PageControl);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    tray_->Show();
}

TForm1::~TForm1() {
    delete journalWindow_.data(); // it reads the journal, which goes with the window
    // The cycle under way ends as stopped now, while everything it may tell still stands.
    journal_->OnCycleEnded = nullptr;
    journal_->OnCycleSaved = nullptr;
    journal_->ProgramEnding();
    // The cycle talks to the bridge; stop events before the widgets go.
    if (bridge_) {
        bridge_->OnDocumentComplete = nullptr;
        bridge_->OnLog = nullptr;
        bridge_->SetRedirectFence([](const std::u16string&) { return false; });
    }
}

void TForm1::Guarded(const std::function<void()>& handler) {
    QString error;
    try {
        handler();
        RestWhenIdle();
        return;
    } catch (const std::exception& e) {
        error = FromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("Неизвестная ошибка");
    }
    ShowError(Utf8(error));
}

void TForm1::RestWhenIdle() {
    // Between cycles: the bot waits for its main tick and nothing else (never from inside
    // its own handling, whose waits and reads run the event loop); the window hidden.
    if (mainTimer_->Enabled() && cycle_->BetweenCycles() && !isVisible())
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
    if (!restAsked_ || !(bridge_->Resting() || IsBlank(ui_->Web->url())))
        return;
    restNote_->setText(RestNoteText());
    restNote_->setGeometry(ui_->WebPage->rect());
    restNote_->show();
    restNote_->raise();
}

QString TForm1::RestNoteText() {
    const QString next = NextCycleText();
    if (next.isEmpty())
        return QStringLiteral("Страница игры выгружена из памяти, пока бот остановлен.\n"
                              "Она откроется снова, когда бот начнет работу.");
    return QStringLiteral("Пока окно было скрыто, страница игры выгружена из памяти "
                          "до следующего цикла.\n\n") + next;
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

std::string TForm1::LoadSettingsIntoControls() {
    std::string problem;
    const auto values = shell::LoadSettings(env_.settingsPath, *env_.protector, &problem);
    SetAuthItem(shell::AuthItemFromType(values.type));
    ui_->LoginEdit->setText(FromUtf8(values.login));
    ui_->PassEdit->setText(FromUtf8(values.pass));
    account_ = ui_->LoginEdit->text();
    // The fields take two typed characters; a longer value from the file is shown and saved
    // whole (the field would otherwise cut it), and that field takes as many.
    const auto setWhole = [](QLineEdit* edit, const QString& text) {
        edit->setMaxLength(std::max(edit->maxLength(), int(text.size())));
        if (auto* digits = edit->findChild<CountValidator*>())
            digits->SetLoaded(text); // taken as it is, and mended by typing over it
        edit->setText(text);
    };
    setWhole(ui_->ServiceEdit, FromUtf8(values.services));
    ui_->TransitCheck->setChecked(values.getTransit);
    setWhole(ui_->TransitEdit, FromUtf8(values.transits));
    setWhole(ui_->TimerEdit, FromUtf8(values.mainPause));
    ui_->WorkHoursCheck->setChecked(values.workHours);
    ui_->WorkFromEdit->setTime(QTime::fromString(FromUtf8(values.workFrom), QStringLiteral("HH:mm")));
    ui_->WorkToEdit->setTime(QTime::fromString(FromUtf8(values.workTo), QStringLiteral("HH:mm")));
    UpdateTrayHint();
    return problem;
}

std::string TForm1::LoadSettingsOrSayWhy() {
    try {
        const auto problem = LoadSettingsIntoControls();
        settingsUnread_ = false;
        return problem.empty() ? "Настройки успешно загружены." : problem;
    } catch (const platform::IniError& e) {
        // The controls keep the defaults, and Start writes nothing over the file.
        settingsUnread_ = true;
        return e.what();
    }
}

bool TForm1::SettingsFileRead() {
    if (!settingsUnread_)
        return true;
    const auto said = LoadSettingsOrSayWhy();
    SetStatus(text::Utf8ToUtf16(said));
    if (settingsUnread_)
        MessageBox::Error(this, FromUtf8(said));
    else
        MessageBox::Show(this, QStringLiteral("Файл настроек прочитан, его значения теперь на вкладке "
                                              "\"Настройки\". Проверьте их и нажмите \"Старт\" ещё раз."),
                         MessageBox::Icon::Information, MessageBox::Buttons::Ok);
    return false;
}

void TForm1::SaveSettingsFromControls() {
    shell::SettingsValues values;
    values.type = authButtons_->checkedId();
    values.login = Utf8(ui_->LoginEdit->text());
    values.pass = Utf8(ui_->PassEdit->text());
    values.getMoney = ui_->MoneyCheck->isChecked();
    values.services = Utf8(ui_->ServiceEdit->text());
    values.getTransit = ui_->TransitCheck->isChecked();
    values.transits = Utf8(ui_->TransitEdit->text());
    values.mainPause = Utf8(ui_->TimerEdit->text());
    values.workHours = ui_->WorkHoursCheck->isChecked();
    values.workFrom = Utf8(ui_->WorkFromEdit->time().toString(QStringLiteral("HH:mm")));
    values.workTo = Utf8(ui_->WorkToEdit->time().toString(QStringLiteral("HH:mm")));
    shell::SaveSettings(env_.settingsPath, values, *env_.protector);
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

void TForm1::StopForRefusedLogin(const std::u16string& text) {
    StopBot();
    SetStatus(text);
    tray_->ShowMessage(Q(text)); // for a player who is not at the screen
    // Once the bot's handling has ended: over the window, where the login is mended.
    QTimer::singleShot(0, this, [this, message = Q(text)] {
        ShowForTheUser(ui_->MainPage);
        MessageBox::Error(this, message);
    });
}

std::u16string TForm1::KeepPageCopy(const std::u16string& path, std::u16string_view body) {
    if (!pageCopies_)
        pageCopies_ = std::make_unique<shell::PageCopies>(
            env_.settingsPath.parent_path() / shell::PageCopies::FolderName,
            [this](std::string text) { return env_.log ? env_.log->MaskSecrets(std::move(text)) : Masked(std::move(text)); });
    try {
        return text::Utf8ToUtf16(pageCopies_->Keep(QDateTime::currentSecsSinceEpoch(), text::Utf16ToUtf8(path),
                                                   text::Utf16ToUtf8(body)));
    } catch (const std::exception& e) {
        ReportError(e.what()); // the notice itself still goes out
        return {};
    }
}

void TForm1::RestoreFromTray() {
    ShowRestNoteIfLetGo(); // the woken page is blank until the bot's next load
    bridge_->Wake(); // a shown page is a live one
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
    if (env_.log)
        env_.log->Note(wanted ? "Автозапуск включен" : "Автозапуск выключен");
}

void TForm1::StartWithSavedSettings() {
    ui_->PageControl->setCurrentWidget(ui_->SettingsPage);
    Guarded([this] { StartButtonClick(); });
}

void TForm1::StopBot() {
    botRunning_ = false;
    ui_->StartButton->setText(QStringLiteral("Старт"));
    tray_->SetBotRunning(false);
    cycle_->Stop();
    mainTimer_->SetEnabled(false); // the cycle's own timers go with it
    ui_->SettingsPage->setEnabled(true);
    SetStatus(u"Бот остановлен.");
    UpdateTrayHint();
    // The page is let go, as between cycles; never under a read of the stopped run's.
    if (!isVisible() && !cycle_->Busy())
        RestPage();
}

void TForm1::OpenJournal() {
    if (!journalWindow_) {
        auto* window = new JournalWindow(JournalFile(), [this] { return NextCycleText(); });
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowIcon(AppIcon());
        const auto kept = shell::LoadJournalWindowSize(env_.settingsPath);
        window->PlaceOn(screen(), kept ? QSize(kept->first, kept->second) : JournalWindow::DefaultSize);
        connect(this, &TForm1::NextCycleChanged, window, &JournalWindow::ShowNextCycle);
        connect(window, &JournalWindow::Closed, this, [this](QSize size) {
            if (settingsUnread_)
                return; // the file is never written while it cannot be read
            try {
                shell::SaveJournalWindowSize(env_.settingsPath, size.width(), size.height());
            } catch (const platform::IniError& e) {
                LogNote(text::Utf8ToUtf16(e.what()));
            }
        });
        journalWindow_ = window;
    } else {
        journalWindow_->Refresh();
    }
    journalWindow_->show();
    journalWindow_->raise();
    journalWindow_->activateWindow();
}

JournalWindow* TForm1::JournalView() { return journalWindow_; }

std::filesystem::path TForm1::JournalFile() const {
    return env_.journalFile.empty() ? env_.settingsPath.parent_path() / "journal.db" : env_.journalFile;
}

QString TForm1::NextCycleText() {
    if (!botRunning_ || !mainTimer_->Ticking())
        return {};
    if (outsideHours_)
        return QStringLiteral("Вне рабочего времени, продолжим в ") + Q(bot::ClockText(Hours().from));
    const QTime next = QTime::currentTime().addMSecs(mainTimer_->RemainingMs());
    return QStringLiteral("Следующий цикл в ") + next.toString(QStringLiteral("HH:mm"));
}

void TForm1::UpdateTrayHint() {
    // "Tarmaq Bot" first, then the account (two copies side by side are told apart by it),
    // the bot's own lines and when the next cycle comes. A hint too long for the icon drops
    // the next cycle first, then the account.
    QStringList lines = botHint_.split(QLatin1Char('\n'));
    const QString password = ui_->PassEdit->text();
    const bool account = !account_.isEmpty() && (password.isEmpty() || !account_.contains(password));
    if (account)
        lines.insert(1, account_);
    const QString body = lines.join(QLatin1Char('\n'));
    // Outside the hours the bot's own hint says when it goes on.
    const QString next = outsideHours_ ? QString() : NextCycleText();
    QStringList hints; // the fullest first
    if (!next.isEmpty())
        hints << body + QLatin1Char('\n') + next;
    hints << body << botHint_;
    for (const QString& hint : hints)
        if (tray_->SetHint(hint))
            break;
    emit NextCycleChanged();
}

void TForm1::CycleBegun(bot::CycleStart, int) {
    outsideHours_ = false;
    UpdateTrayHint();
}

void TForm1::OutsideWorkingHours() {
    outsideHours_ = true;
    UpdateTrayHint();
}

std::string TForm1::Masked(std::string text) const {
    if (env_.log)
        return env_.log->Mask(std::move(text));
    return shell::ActivityLog::MaskForms(std::move(text), shell::ActivityLog::FormsOf(Utf8(ui_->PassEdit->text())));
}

void TForm1::N1Click() {
    // Ends the program at once: the close request is not asked.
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
    if (botRunning_) {
        StopBot();
        return;
    }
    // A settings file that could not be read at start-up is read again, never written over.
    if (!SettingsFileRead())
        return;
    if (ui_->LoginEdit->text().isEmpty() || ui_->PassEdit->text().isEmpty()) {
        MessageBox::Error(this, QStringLiteral("Сначала введите ваш логин и пароль!"));
        return;
    }
    // The fields are checked before anything starts: a bad number would start the bot
    // without its main timer, which then never repeats a cycle.
    if (const auto bad = BadField(); bad.edit) {
        MessageBox::Error(this, bad.message);
        // Where it is mended: its tab, the field, the bad value selected.
        for (QWidget* tab : {ui_->MainPage, ui_->SettingsPage})
            if (tab->isAncestorOf(bad.edit))
                ui_->PageControl->setCurrentWidget(tab);
        bad.edit->setFocus(Qt::OtherFocusReason);
        bad.edit->selectAll();
        return;
    }
    const std::int32_t pauseMinutes = *shell::CountValue(U(ui_->TimerEdit->text())); // checked just above
    if (ui_->PageControl->currentWidget() != ui_->SettingsPage) {
        const auto answer = MessageBox::Show(
            this, QStringLiteral("Сначала необходимо настроить бота.\nВы уже посетили раздел настроек?"),
            MessageBox::Icon::Warning, MessageBox::Buttons::YesNo);
        ui_->PageControl->setCurrentWidget(ui_->SettingsPage);
        if (answer == MessageBox::Answer::Yes)
            ui_->StartButton->click(); // runs the whole command again, now from the settings tab
        return;
    }

    if (env_.log)
        env_.log->SetSecret(Utf8(ui_->PassEdit->text()));
    SetStatus(u"Сохраняем настройки...");
    SaveSettingsFromControls();
    account_ = ui_->LoginEdit->text();
    SetStatus(u"Настройки успешно сохранены.");

    const int way = authButtons_->checkedId();

    // The step only silences a click: when it cannot be done the bot starts all the same.
    try {
        shell::SilenceNavigationSound(*env_.hive);
    } catch (const platform::RegistryError& e) {
        LogNote(text::Utf8ToUtf16(e.what()));
    }

    SetStatus(u"Начинаем авторизацию...");
    ui_->PageControl->setCurrentWidget(ui_->WebPage);
    cycle_->Begin(way);
    botRunning_ = true;
    ui_->StartButton->setText(QStringLiteral("Стоп"));
    tray_->SetBotRunning(true);
    ui_->SettingsPage->setEnabled(false);

    // The pause plus one minute, handed over as a count of milliseconds: at most 100
    // minutes, well within what the timer holds.
    mainTimer_->SetInterval(static_cast<std::uint32_t>(pauseMinutes) * 60000u + 60000u);
    mainTimer_->SetEnabled(true);
    UpdateTrayHint();
}

TForm1::Bad TForm1::BadField() {
    // A pasted value can bring a line break along, which a settings line cannot hold.
    const std::pair<QLineEdit*, QString> texts[] = {
        {ui_->LoginEdit, QStringLiteral("Логин")}, {ui_->PassEdit, QStringLiteral("Пароль")}};
    for (const auto& [edit, label] : texts)
        if (edit->text().contains(QLatin1Char('\n')) || edit->text().contains(QLatin1Char('\r')))
            return {edit, QStringLiteral("В поле \"%1\" на вкладке \"Авторизация\" есть перевод строки. "
                                         "Введите значение одной строкой.")
                              .arg(label)};
    // A negative threshold means nothing to the game, and a big pause is a main interval
    // the timer cannot hold: each field takes a whole number from 0 to 99.
    const std::pair<QLineEdit*, QString> fields[] = {
        {ui_->ServiceEdit, QStringLiteral("Минимум доступных фирм для сбора")},
        {ui_->TransitEdit, QStringLiteral("Минимум трантитов для приема")},
        {ui_->TimerEdit, QStringLiteral("Пауза после выполнения всех действий (мин.)")},
    };
    for (const auto& [edit, label] : fields)
        if (!shell::CountValue(U(edit->text())))
            return {edit, QStringLiteral("В поле \"%1\" на вкладке \"Настройки\" должно быть целое число "
                                         "от %2 до %3, а не '%4'.")
                              .arg(label, QString::number(shell::LeastCount), QString::number(shell::MostCount), edit->text())};
    return {};
}

void TForm1::WebDocumentComplete(const browser::LoadOutcome& load) {
    cycle_->WebDocumentComplete(load);
}
void TForm1::TransitTimerTimer() { cycle_->TransitTimerTimer(); }
void TForm1::MainTimerTimer() {
    cycle_->MainTimerTimer();
    UpdateTrayHint(); // the timer has started its next period
}

std::u16string TForm1::Login() { return U(ui_->LoginEdit->text()); }
std::u16string TForm1::Password() {
    // The log masks the password as it is when the bot uses it.
    if (env_.log)
        env_.log->SetSecret(Utf8(ui_->PassEdit->text()));
    return U(ui_->PassEdit->text());
}
int TForm1::AuthItem() { return authButtons_->checkedId(); }
std::u16string TForm1::ServiceThreshold() { return U(ui_->ServiceEdit->text()); }
std::u16string TForm1::TransitThreshold() { return U(ui_->TransitEdit->text()); }
bool TForm1::TransitChecked() { return ui_->TransitCheck->isChecked(); }
bot::WorkHours TForm1::Hours() {
    const auto minutes = [](const QTime& time) { return time.hour() * 60 + time.minute(); };
    return {ui_->WorkHoursCheck->isChecked(), minutes(ui_->WorkFromEdit->time()),
            minutes(ui_->WorkToEdit->time())};
}
int TForm1::MinuteOfDay() {
    const QTime now = QTime::currentTime();
    return now.hour() * 60 + now.minute();
}

void TForm1::SetStatus(const std::u16string& text) {
    // The panel is narrow: the program's own long texts are shortened there, and the whole
    // text is on hovering (and in the log).
    const QString whole = Q(text);
    statusPanel0_->ensurePolished();
    const int room = statusPanel0_->contentsRect().width() - 2 * statusPanel0_->margin();
    statusPanel0_->setText(PanelText(whole, statusPanel0_->fontMetrics(), room));
    statusPanel0_->setToolTip(whole);
    if (env_.log)
        env_.log->Status(text::Utf16ToUtf8(text));
}

void TForm1::SetKeysPanel(const std::u16string& text) {
    statusPanel1_->setText(Q(text));
    // Laid out for a smaller font: the count widens its panel rather than being cut.
    statusPanel1_->setFixedWidth(std::max(KeysPanelWidth, statusPanel1_->sizeHint().width()));
    tray_->ShowMessage(Q(text)); // a key found, told also while the window is hidden
    if (env_.log)
        env_.log->Key(text::Utf16ToUtf8(text));
}

void TForm1::SetTrayHint(const std::u16string& text) {
    botHint_ = Q(text);
    UpdateTrayHint();
}

void TForm1::SetTransitTimerEnabled(bool enabled) { transitTimer_->SetEnabled(enabled); }

void TForm1::ShowLoginMessage(const std::u16string& text) {
    tray_->ShowMessage(Q(text)); // the bot needs the user, who may not see the window
    // "Войти" is on the page: the window comes up showing it (also after a hidden start).
    ShowForTheUser(ui_->WebPage);
    MessageBox::Show(this, Q(text), MessageBox::Icon::Information, MessageBox::Buttons::Ok);
}

void TForm1::ShowError(const std::string& utf8Message) {
    if (env_.log)
        env_.log->Error(utf8Message);
    if (!ShowApplicationError(FromUtf8(utf8Message)))
        statusPanel0_->setText(FromUtf8(utf8Message)); // a box is open already
}

void TForm1::ReportError(const std::string& utf8Message) {
    if (env_.log)
        env_.log->Error(utf8Message);
    statusPanel0_->setText(FromUtf8(utf8Message));
}

void TForm1::NotifyUser(const std::u16string& text) { tray_->ShowMessage(Q(text)); }

void TForm1::LogNote(const std::u16string& text) {
    if (env_.log)
        env_.log->Note(text::Utf16ToUtf8(text));
}

void TForm1::SetRetryTimer(int milliseconds) {
    if (milliseconds > 0)
        retryTimer_->start(milliseconds);
    else
        retryTimer_->stop();
}

void TForm1::Wait(int milliseconds) {
    // Blocks the bot, not the screen: the window still paints, user input waits.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace tarmaq::app
