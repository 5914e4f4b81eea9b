#pragma once

#include "NetworkHttpClient.h"
#include "Protect.h"
#include "Settings.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;

namespace tarmaq::app {

// The "Уведомления" window: where the bot's notices go. Each channel on or off with its
// fields (Telegram's token and chat id, with a line on how to get them; ntfy's topic and
// token; a webhook's address), "Сообщать об остановке", the day's summary time, "Сохранить"
// and "Проверить", which sends a test notice to each channel that is on and says, per
// channel, "доставлено" or why not. The tokens are shown as dots and written protected; a
// token field left empty keeps the stored token.
class NoticesWindow : public QWidget {
    Q_OBJECT
public:
    NoticesWindow(std::filesystem::path settingsFile, platform::PasswordProtector& protector,
                  QWidget* parent = nullptr);
    ~NoticesWindow() override;

    // The values as the window holds them (the tokens as stored where their fields are empty).
    shell::SettingsValues Values() const;
    // Reads the file into the fields again.
    void Load();

    QCheckBox* TelegramCheck() const { return telegram_; }
    QLineEdit* TelegramTokenEdit() const { return telegramToken_; }
    QLineEdit* TelegramChatEdit() const { return telegramChat_; }
    QCheckBox* NtfyCheck() const { return ntfy_; }
    QLineEdit* NtfyUrlEdit() const { return ntfyUrl_; }
    QLineEdit* NtfyTokenEdit() const { return ntfyToken_; }
    QCheckBox* WebhookCheck() const { return webhook_; }
    QLineEdit* WebhookUrlEdit() const { return webhookUrl_; }
    QCheckBox* StoppedCheck() const { return stopped_; }
    QCheckBox* SummaryCheck() const { return summary_; }
    QTimeEdit* SummaryTimeEdit() const { return summaryTime_; }
    QPushButton* SaveButton() const { return save_; }
    QPushButton* CheckButton() const { return check_; }
    QLabel* ResultLabel() const { return result_; }

signals:
    // The [Notify] keys written, by their names: the main window takes them from the file.
    void Saved(std::vector<std::string> keys);
    // "Проверить" answered for every channel.
    void Checked();

private:
    void Save();
    void Check();

    std::filesystem::path file_;
    platform::PasswordProtector& protector_;
    shell::SettingsValues loaded_;
    std::unique_ptr<NetworkHttpClient> client_;
    QCheckBox* telegram_;
    QLineEdit* telegramToken_;
    QLineEdit* telegramChat_;
    QCheckBox* ntfy_;
    QLineEdit* ntfyUrl_;
    QLineEdit* ntfyToken_;
    QCheckBox* webhook_;
    QLineEdit* webhookUrl_;
    QCheckBox* stopped_;
    QCheckBox* summary_;
    QTimeEdit* summaryTime_;
    QPushButton* save_;
    QPushButton* check_;
    QLabel* result_;
};

} // namespace tarmaq::app
