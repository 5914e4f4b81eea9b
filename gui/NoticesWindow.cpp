/*
 * Edits the notice settings kept in the settings file and tries them out. Load reads the file into
 * loaded_ and the fields; Values lays the fields over a copy of loaded_; Save writes the notice
 * keys from that result and then loads again; Check sends a test notice with the same result,
 * saved or not. Stored tokens are not put back into their fields: the placeholder says whether
 * there is one, and an empty field means that it stays as it is.
 */
#include "NoticesWindow.h"

#include "NoticeCheck.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace tarmaq::app {

namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// Trims both ends, so that a space or line break pasted along with an address or token does not
// become part of it.
std::string Utf8(const QString& text) {
    return text.trimmed().toStdString();
}

// The placeholder set here stands only until Load succeeds, which then chooses the text by whether
// a token is stored.
QLineEdit* SecretEdit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    edit->setPlaceholderText(QStringLiteral("(сохранен; пусто - не менять)"));
    return edit;
}

} // namespace

// Builds the fields from top to bottom and fills them last, since Load writes to every one of them
// and to result_. The protector is kept by reference and has to outlive the window.
NoticesWindow::NoticesWindow(std::filesystem::path settingsFile,
                             platform::PasswordProtector& protector, QWidget* parent)
    : QWidget(parent, Qt::Window), file_(std::move(settingsFile)), protector_(protector) {
    setWindowTitle(QStringLiteral("Уведомления"));
    auto* layout = new QVBoxLayout(this);

    auto* telegramBox = new QGroupBox(QStringLiteral("Telegram"), this);
    auto* telegramForm = new QFormLayout(telegramBox);
    telegram_ = new QCheckBox(QStringLiteral("Отправлять в Telegram"), telegramBox);
    telegramToken_ = SecretEdit(telegramBox);
    telegramChat_ = new QLineEdit(telegramBox);
    auto* how = new QLabel(
        QStringLiteral("Создайте своего бота у BotFather в Telegram и вставьте токен, который он "
                       "выдаст. Затем напишите этому боту первое сообщение: номер чата (chat "
                       "id) указан в этом сообщении в ответе getUpdates Bot API."),
        telegramBox);
    how->setWordWrap(true);
    telegramForm->addRow(telegram_);
    telegramForm->addRow(QStringLiteral("Токен бота:"), telegramToken_);
    telegramForm->addRow(QStringLiteral("Номер чата:"), telegramChat_);
    telegramForm->addRow(how);
    layout->addWidget(telegramBox);

    auto* ntfyBox = new QGroupBox(QStringLiteral("ntfy"), this);
    auto* ntfyForm = new QFormLayout(ntfyBox);
    ntfy_ = new QCheckBox(QStringLiteral("Отправлять в ntfy"), ntfyBox);
    ntfyUrl_ = new QLineEdit(ntfyBox);
    ntfyUrl_->setPlaceholderText(QStringLiteral("https://ntfy.sh/моя-тема"));
    ntfyToken_ = SecretEdit(ntfyBox);
    ntfyForm->addRow(ntfy_);
    ntfyForm->addRow(QStringLiteral("Адрес темы:"), ntfyUrl_);
    ntfyForm->addRow(QStringLiteral("Токен доступа:"), ntfyToken_);
    layout->addWidget(ntfyBox);

    auto* webhookBox = new QGroupBox(QStringLiteral("Вебхук"), this);
    auto* webhookForm = new QFormLayout(webhookBox);
    webhook_ = new QCheckBox(QStringLiteral("Отправлять JSON на адрес"), webhookBox);
    webhookUrl_ = new QLineEdit(webhookBox);
    webhookUrl_->setPlaceholderText(QStringLiteral("https://"));
    webhookForm->addRow(webhook_);
    webhookForm->addRow(QStringLiteral("Адрес:"), webhookUrl_);
    layout->addWidget(webhookBox);

    stopped_ = new QCheckBox(QStringLiteral("Сообщать об остановке"), this);
    layout->addWidget(stopped_);
    auto* summaryRow = new QHBoxLayout;
    summary_ = new QCheckBox(QStringLiteral("Итоги дня в"), this);
    summaryTime_ = new QTimeEdit(this);
    summaryTime_->setDisplayFormat(QStringLiteral("HH:mm"));
    summaryRow->addWidget(summary_);
    summaryRow->addWidget(summaryTime_);
    summaryRow->addStretch();
    layout->addLayout(summaryRow);

    auto* buttons = new QHBoxLayout;
    save_ = new QPushButton(QStringLiteral("Сохранить"), this);
    check_ = new QPushButton(QStringLiteral("Проверить"), this);
    check_->setToolTip(
        QStringLiteral("Отправить проверочное уведомление в каждый включенный канал"));
    buttons->addWidget(save_);
    buttons->addWidget(check_);
    buttons->addStretch();
    layout->addLayout(buttons);
    result_ = new QLabel(this);
    result_->setWordWrap(true);
    result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(result_);
    layout->addStretch();

    connect(save_, &QPushButton::clicked, this, &NoticesWindow::Save);
    connect(check_, &QPushButton::clicked, this, &NoticesWindow::Check);
    Load();
    resize(460, sizeHint().height());
}

NoticesWindow::~NoticesWindow() = default;

// When reading throws, the error is shown and both loaded_ and the fields keep what they held
// before.
void NoticesWindow::Load() {
    std::string problem;
    try {
        loaded_ = shell::LoadSettings(file_, protector_, &problem);
    } catch (const std::exception& e) {
        result_->setText(FromUtf8(e.what()));
        return;
    }
    telegram_->setChecked(loaded_.telegram);
    telegramChat_->setText(FromUtf8(loaded_.telegramChat));
    // Text left here would count as a newly typed token and be written again by the next Save.
    telegramToken_->clear();
    // ntfy and the webhook have no on/off setting of their own: a stored address means on.
    // Telegram has a separate flag, so its chat number survives being switched off.
    ntfy_->setChecked(!loaded_.ntfyUrl.empty());
    ntfyUrl_->setText(FromUtf8(loaded_.ntfyUrl));
    ntfyToken_->clear();
    webhook_->setChecked(!loaded_.webhookUrl.empty());
    webhookUrl_->setText(FromUtf8(loaded_.webhookUrl));
    stopped_->setChecked(loaded_.notifyStopped);
    summary_->setChecked(!loaded_.summary.empty());
    // With no summary stored, 21:00 is only a proposal: the box stays unticked, and Values gives
    // an empty summary until it is ticked. A stored "08:30" ticks the box and shows 08:30.
    summaryTime_->setTime(loaded_.summary.empty() ? QTime(21, 0)
                                                  : QTime::fromString(FromUtf8(loaded_.summary),
                                                                      QStringLiteral("HH:mm")));
    // Both fields start as not set, and the two checks below change the text for a token that is
    // stored.
    for (auto* edit : {telegramToken_, ntfyToken_})
        edit->setPlaceholderText(QStringLiteral("(не задан)"));
    if (!loaded_.telegramToken.empty())
        telegramToken_->setPlaceholderText(QStringLiteral("(сохранен; пусто - не менять)"));
    if (!loaded_.ntfyToken.empty())
        ntfyToken_->setPlaceholderText(QStringLiteral("(сохранен; пусто - не менять)"));
}

shell::SettingsValues NoticesWindow::Values() const {
    // Starting from the loaded settings keeps what has no field here, such as the login that Check
    // passes on, and the stored tokens where nothing was typed.
    shell::SettingsValues values = loaded_;
    values.telegram = telegram_->isChecked();
    values.telegramChat = Utf8(telegramChat_->text());
    if (!telegramToken_->text().isEmpty())
        values.telegramToken = Utf8(telegramToken_->text());
    // A channel ticked off keeps no address: the address is what turns it on.
    values.ntfyUrl = ntfy_->isChecked() ? Utf8(ntfyUrl_->text()) : std::string();
    if (!ntfyToken_->text().isEmpty())
        values.ntfyToken = Utf8(ntfyToken_->text());
    values.webhookUrl = webhook_->isChecked() ? Utf8(webhookUrl_->text()) : std::string();
    values.notifyStopped = stopped_->isChecked();
    // Written in the same "HH:mm" form that Load parses, so five past nine becomes "09:05". An
    // empty text means no summary.
    values.summary =
        summary_->isChecked() ? Utf8(summaryTime_->time().toString(QStringLiteral("HH:mm"))) : "";
    return values;
}

// Writes the notice settings in one call, the plain keys and the tokens in separate lists, and
// tells listeners which keys were written.
void NoticesWindow::Save() {
    const auto values = Values();
    shell::SettingsChange change;
    std::vector<std::string> keys;
    for (const auto& key : shell::SettingKeys()) {
        // Keys outside the notices are left out of the change, and passwords go through the
        // secrets below. The remaining notice keys are all written, changed or not.
        if (!key.notify || key.kind == shell::SettingKind::Password)
            continue;
        change.keys.emplace_back(key.key, shell::StoredText(key, values));
        keys.emplace_back(key.key);
    }
    shell::SecretsChange secrets;
    // A token goes into the list only when its field holds text; otherwise it is not part of the
    // change.
    if (!telegramToken_->text().isEmpty())
        secrets.emplace_back("TelegramToken", values.telegramToken);
    if (!ntfyToken_->text().isEmpty())
        secrets.emplace_back("NtfyToken", values.ntfyToken);
    // Saved names the tokens too, but only those written this time.
    for (const auto& [key, unused] : secrets)
        keys.push_back(key);
    try {
        shell::ChangeSettings(file_, protector_, change, secrets);
    } catch (const std::exception& e) {
        // The fields are left as typed, so the user can try again, and Saved is not emitted.
        result_->setText(QStringLiteral("Не сохранено: ") + FromUtf8(e.what()));
        return;
    }
    // Set before Load, so that an error in reading the file back replaces this text. Load comes
    // before the signal, so a listener finds loaded_ fresh and the token fields empty.
    result_->setText(QStringLiteral("Сохранено."));
    Load();
    emit Saved(std::move(keys));
}

// Tests what the fields hold now, without writing it to the file. Checked is emitted also when no
// channel is on, so whoever waits for it gets an end in both cases.
void NoticesWindow::Check() {
    const auto values = Values();
    const auto settings = shell::NotifySettingsOf(values);
    if (notify::ChannelsOn(settings).empty()) {
        result_->setText(QStringLiteral("Ни один канал не включен."));
        emit Checked();
        return;
    }
    // Made at the first check and kept as a member, because the answers arrive after this method
    // may have returned and the client has to live until then.
    if (!client_)
        client_ = std::make_unique<NetworkHttpClient>();
    // Stays disabled until the results are in, so a second click cannot start a check that
    // overlaps this one.
    check_->setEnabled(false);
    result_->setText(QStringLiteral("Проверяем..."));
    // The window may be closed (and gone) before every channel has answered.
    NoticeCheck::Run(
        *client_, settings, values.login,
        [this, alive = QPointer<NoticesWindow>(this)](std::vector<NoticeCheck::Result> results) {
            // The pointer turns null when the window is destroyed; no member may be touched before
            // this test.
            if (!alive)
                return;
            QStringList lines;
            for (const auto& result : results)
                lines << FromUtf8(NoticeCheck::Line(result));
            result_->setText(lines.join(QLatin1Char('\n')));
            check_->setEnabled(true);
            emit Checked();
        });
}

} // namespace tarmaq::app
