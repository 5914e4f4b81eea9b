#pragma once

#include "HttpClient.h"
#include "NotifySettings.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarmaq::notify {

class CommandTarget;
struct JsonValue;

// The player's commands from their own Telegram chat: /status, /stop, /start and /journal.
// It reads the bot's messages by long polling (getUpdates: the server holds each request
// until a message comes or its time is up, so the bot needs no server of its own) and
// answers only the chat the settings name. A message from any other chat is never acted
// on nor answered; bot.log says so once per chat. The offset of the updates is kept in a
// file of its own, so that a command is never handled twice, also across a restart. A
// command never runs while a box waits for the person at the computer.
//
// A poll that fails (no connection, a server error, another program reading the same
// bot's updates) is tried again after a wait that grows, never at once; bot.log says
// once that the commands cannot be read and once that they can again. The token stands
// in every request's address and is masked in every line written.
class TelegramCommands {
public:
    struct Timing {
        // How long the server may hold a poll.
        int pollSeconds = 50;
        // After an answer with no message (the server held the poll to its end).
        int afterEmptyMs = 1000;
        // After a poll that failed, one after the other; then the last, again and again.
        std::vector<int> afterErrorMs{5000, 15000, 60000, 300000};
        // 409: another program reads this bot's updates (or a webhook is set for it).
        int afterConflictMs = 60000;
        // 401 or 404: the token is not a bot's (any more).
        int afterTokenRefusedMs = 600000;
    };

    struct Surroundings {
        HttpClient& http;
        CommandTarget& target;
        // Calls the function once, that many milliseconds later, on the thread that calls
        // everything else here; never from inside the call.
        std::function<void(int, std::function<void()>)> later;
        // A line for bot.log.
        std::function<void(const std::string&)> note;
        // Where the offset of the updates is kept (shell::SettingsFiles::TelegramOffset).
        std::filesystem::path offsetFile;
        // Seconds since 1970 (UTC); none: the system's clock.
        std::function<std::int64_t()> now = {};
    };

    // Telegram keeps a bot's updates a day at most, and numbers them anew after a week
    // without any: an offset older than a day is of no use, and may be beyond every number
    // the server gives from then on. It is kept with the bot's id (the token's part before
    // the colon, no secret), as another bot's numbers are others.
    static constexpr std::int64_t OffsetKeptSeconds = 86400;

    static constexpr const char* BoxWaitsText = "бот ждет действия пользователя";
    static constexpr const char* UnknownCommandText = "Не знаю такой команды. Команды бота:\n"
                                                      "/status - как бот работает\n"
                                                      "/stop - остановить бота\n"
                                                      "/start - запустить бота\n"
                                                      "/journal - итоги за сегодня и вчера";
    // The longest answer sent: Telegram takes 4096 characters in a message.
    static constexpr std::size_t LongestAnswerBytes = 4000;

    // apiUrl: the Bot API's address, scheme and host, no trailing slash.
    TelegramCommands(std::string apiUrl, NotifySettings settings, Surroundings around,
                     Timing timing);
    TelegramCommands(std::string apiUrl, NotifySettings settings, Surroundings around);
    ~TelegramCommands();
    TelegramCommands(const TelegramCommands&) = delete;
    TelegramCommands& operator=(const TelegramCommands&) = delete;

    // Reads the commands from now on (with Telegram on in the settings), until Stop. A
    // request under way when it stops is let go: its answer does nothing.
    void Start();
    void Stop();
    // The settings changed: read with these from now on (also when Telegram was off).
    void Use(NotifySettings settings);
    bool Reading() const { return reading_; }
    // The first update not handled yet (0: none handled yet).
    std::int64_t Offset() const { return offset_; }

    // What bot.log says of a message from another chat.
    static std::string ForeignChatText(std::string_view chat);
    // The text with the token masked, as it may be written down.
    std::string Masked(std::string text) const;
    // The bot's own id: the token's part before the colon.
    std::string BotId() const;

private:
    void Poll();
    void Polled(const HttpAnswer& answer);
    // A poll that did not come back with updates: said once, and tried again after wait.
    void Failed(const std::string& why, int waitMs);
    void Again(int waitMs);
    // The next step of the ladder of waits after failures in a row.
    int NextErrorWait();
    void Handle(const JsonValue& update);
    std::string Answer(const std::string& text);
    void Reply(const std::string& chat, std::string text);
    std::string Method(const char* name) const;
    void Note(const std::string& text);

    void LoadOffset();
    void SaveOffset();
    std::int64_t Now() const;

    std::string apiUrl_;
    NotifySettings settings_;
    Surroundings around_;
    Timing timing_;
    // A new one for each Start: the answers and waits of a run stopped since find theirs
    // gone.
    std::shared_ptr<int> run_;
    bool reading_ = false;
    std::int64_t offset_ = 0;
    std::size_t errorsInARow_ = 0;
    std::optional<std::string> failing_; // why the commands cannot be read, as said
    bool offsetProblemSaid_ = false;
    std::set<std::string> foreignChatsSaid_;
};

} // namespace tarmaq::notify
