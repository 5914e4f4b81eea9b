/*
 * Reads updates in a chain of asynchronous polls: each answer is handled, then the next poll is
 * sent at once or after a wait. Every callback holds a weak pointer to the current run, and Stop
 * drops the only strong one, so a late answer or timer does nothing. The offset links the steps:
 * Start loads it, each poll sends it, and it is moved and saved before an update is acted on.
 * Lines for the log go through Note, which masks the token.
 */
#include "TelegramCommands.h"

#include "CommandTarget.h"
#include "FileSystem.h"
#include "Json.h"
#include "PrivateFiles.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace tarmaq::notify {

namespace {

std::optional<std::int64_t> Int64Of(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "702" gives 702, while "702x", " 702" and an empty text
    // give nothing.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// "/Status@my_bot now" is "/status".
std::string CommandOf(std::string_view text) {
    const std::string trimmed = Trimmed(text);
    std::string word = trimmed.substr(0, trimmed.find_first_of(" \t\r\n"));
    word = word.substr(0, word.find('@'));
    // Only the ASCII letters are lowered, by hand, so the result does not depend on the locale and
    // the bytes of other UTF-8 letters stay as they are.
    for (char& c : word)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return word;
}

// Cut to at most `bytes`, never inside a character.
std::string CutUtf8(std::string text, std::size_t bytes) {
    if (text.size() <= bytes)
        return text;
    // `end` is the first byte to be dropped. If it is a continuation byte (10xxxxxx), the cut
    // would split a character, so it moves back to that character's first byte. With the bytes 61
    // D1 8F and a limit of 2, it moves from 8F to D1 and only 61 is kept.
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

// What the server said of a refused request, where its answer says it.
std::string Description(const std::string& body) {
    const auto json = ParseJson(body);
    return json ? json->TextOf("description") : std::string();
}

} // namespace

TelegramCommands::TelegramCommands(std::string apiUrl, NotifySettings settings, Surroundings around,
                                   Timing timing)
    : apiUrl_(std::move(apiUrl)), settings_(std::move(settings)), around_(std::move(around)),
      timing_(std::move(timing)) {
    // Handle compares chat ids as exact text, so a stray space here would make the player's own
    // chat a foreign one. Use trims in the same way.
    settings_.telegramChat = Trimmed(settings_.telegramChat);
}

TelegramCommands::TelegramCommands(std::string apiUrl, NotifySettings settings, Surroundings around)
    : TelegramCommands(std::move(apiUrl), std::move(settings), std::move(around), Timing()) {}

TelegramCommands::~TelegramCommands() {
    Stop();
}

std::string TelegramCommands::ForeignChatText(std::string_view chat) {
    return "сообщение из чужого чата " + std::string(chat) + " оставлено без ответа";
}

std::string TelegramCommands::Masked(std::string text) const {
    const std::string& token = settings_.telegramToken;
    // An empty token would be found at every position, and the loop below would never end.
    if (token.empty())
        return text;
    // The search goes on behind the three stars, so the replacement itself is not searched again.
    for (std::size_t at = 0; (at = text.find(token, at)) != std::string::npos;) {
        text.replace(at, token.size(), "***");
        at += 3;
    }
    return text;
}

void TelegramCommands::Note(const std::string& text) {
    if (around_.note)
        around_.note(Masked(text));
}

void TelegramCommands::Start() {
    // A second Start during a run does nothing; otherwise two chains of polls would run side by
    // side.
    if (reading_ || !settings_.TelegramOn())
        return;
    reading_ = true;
    // The number in it is never read; only its lifetime matters.
    run_ = std::make_shared<int>(0);
    errorsInARow_ = 0;
    // Must come before the first poll, which already sends the offset.
    LoadOffset();
    Poll();
}

// A request under way is not cancelled; its callback finds the run expired and returns.
void TelegramCommands::Stop() {
    reading_ = false;
    run_.reset();
}

void TelegramCommands::Use(NotifySettings settings) {
    settings.telegramChat = Trimmed(settings.telegramChat);
    // Compared before the new settings are moved into place, while both tokens can still be read.
    const bool sameBot = settings.telegramToken == settings_.telegramToken;
    Stop();
    settings_ = std::move(settings);
    if (!sameBot)
        offset_ = 0; // another bot's updates have numbers of their own
    foreignChatsSaid_.clear();
    // With these settings a failure is news again, so the next one is said even if the last run
    // had already said its own.
    failing_.reset();
    Start();
}

std::string TelegramCommands::BotId() const {
    return settings_.telegramToken.substr(0, settings_.telegramToken.find(':'));
}

std::int64_t TelegramCommands::Now() const {
    if (around_.now)
        return around_.now();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string TelegramCommands::Method(const char* name) const {
    return apiUrl_ + "/bot" + settings_.telegramToken + "/" + name;
}

// With the default 50 seconds the client waits 65000 ms, longer than the server may hold the poll,
// so a quiet chat does not look like a lost connection.
void TelegramCommands::Poll() {
    HttpRequest request;
    request.method = "GET";
    request.url = Method("getUpdates") + "?timeout=" + std::to_string(timing_.pollSeconds) +
                  "&allowed_updates=%5B%22message%22%5D";
    // Sending an offset also confirms all updates below it, which the server then forgets. With 0
    // it is left out, and the server begins with the earliest unconfirmed update.
    if (offset_ > 0)
        request.url += "&offset=" + std::to_string(offset_);
    // The server holds the request as long as it was asked to: the answer may take that long.
    request.timeoutMs = timing_.pollSeconds * 1000 + 15000;
    // The run is tested before `this` is touched, as the object may be gone when the answer comes.
    std::weak_ptr<int> run = run_;
    around_.http.Send(std::move(request), [this, run](HttpAnswer answer) {
        if (!run.expired())
            Polled(answer);
    });
}

void TelegramCommands::Again(int waitMs) {
    std::weak_ptr<int> run = run_;
    around_.later(waitMs, [this, run] {
        if (!run.expired())
            Poll();
    });
}

int TelegramCommands::NextErrorWait() {
    const auto& ladder = timing_.afterErrorMs;
    // Without this, size() - 1 below would wrap around and the index would run past the empty
    // ladder.
    if (ladder.empty())
        return timing_.afterEmptyMs;
    // The counter is used first and then raised: by default the waits are 5, 15, 60 and 300
    // seconds, then 300 each time. A good poll or a new Start sets it back.
    return ladder[std::min(errorsInARow_++, ladder.size() - 1)];
}

void TelegramCommands::Failed(const std::string& why, int waitMs) {
    // Only the first reason in a row of failures is noted; a different one later stays silent
    // until a good poll clears `failing_`.
    if (!failing_) {
        failing_ = why;
        Note("Команды из Telegram не читаются: " + why + ". Бот пробует снова.");
    }
    Again(waitMs);
}

void TelegramCommands::Polled(const HttpAnswer& answer) {
    if (!answer.error.empty() || answer.status == 0)
        return Failed(answer.error.empty() ? "нет ответа сервера Telegram" : answer.error,
                      NextErrorWait());
    const std::string description = Description(answer.body);
    const std::string said = description.empty() ? "" : " (" + description + ")";
    // This case and the refused token have fixed waits of their own and do not move the ladder of
    // errors.
    if (answer.status == 409)
        return Failed("эти сообщения бота уже читает другая программа" + said,
                      timing_.afterConflictMs);
    if (answer.status == 401 || answer.status == 404)
        return Failed("Telegram не принимает токен бота, ответ " + std::to_string(answer.status) +
                          said,
                      timing_.afterTokenRefusedMs);
    const auto json = ParseJson(answer.body);
    const JsonValue* ok = json ? json->Find("ok") : nullptr;
    const JsonValue* result = json ? json->Find("result") : nullptr;
    if (!answer.Delivered() || !ok || !ok->boolean || !result ||
        result->kind != JsonValue::Kind::Array)
        return Failed(answer.Delivered()
                          ? std::string("сервер Telegram ответил непонятно")
                          : "сервер Telegram ответил " + std::to_string(answer.status) + said,
                      NextErrorWait());
    // A valid but empty list counts as success too.
    errorsInARow_ = 0;
    if (std::exchange(failing_, std::nullopt))
        Note("Команды из Telegram снова читаются.");

    std::weak_ptr<int> run = run_;
    bool handled = false;
    for (const JsonValue& update : result->items) {
        // With `offset_` at 702, update 701 is skipped, while 702 is handled and moves the offset
        // to 703.
        const auto id = Int64Of(update.TextOf("update_id"));
        // One the server gives again, after the offset said it was handled: never twice.
        if (!id || *id < offset_)
            continue;
        // Kept before the command runs: a command that ends the program is not run again
        // at the next start.
        offset_ = *id + 1;
        // Saved for each update, not once for the list: if the first of three commands ends the
        // program, the other two are still ahead of the offset at the next start.
        SaveOffset();
        handled = true;
        Handle(update);
        // If Use was called meanwhile, it has already sent a poll of its own, and going on here
        // would start a second chain.
        if (run.expired())
            return; // stopped by what the command did
    }
    // The immediate poll also confirms the new offset to the server. A list with nothing new in it
    // takes the wait, so it cannot cause a tight loop.
    if (handled)
        Poll();
    else
        Again(timing_.afterEmptyMs);
}

// The offset is already past this update, so whatever is ignored here does not come back.
void TelegramCommands::Handle(const JsonValue& update) {
    const JsonValue* message = update.Find("message");
    if (!message)
        return;
    const JsonValue* chatValue = message->Find("chat");
    const std::string chat = chatValue ? chatValue->TextOf("id") : std::string();
    if (chat.empty())
        return;
    if (chat != settings_.telegramChat) {
        // Whoever found the bot's name: nothing is done, nothing is answered.
        if (foreignChatsSaid_.insert(chat).second)
            Note(ForeignChatText(chat));
        return;
    }
    const JsonValue* text = message->Find("text");
    if (!text || text->kind != JsonValue::Kind::String)
        return; // a picture, a sticker: no command
    std::string answer;
    try {
        answer = Answer(text->text);
    } catch (const std::exception& e) {
        // Said where the player asked, and in the log; the reading goes on.
        answer = std::string("Команда не выполнена: ") + e.what();
        Note(answer);
    }
    Reply(chat, std::move(answer));
}

std::string TelegramCommands::Answer(const std::string& text) {
    const std::string command = CommandOf(text);
    CommandTarget& target = around_.target;
    // Checked before the box, so an unknown command gets the list of commands even while a box
    // waits.
    const bool known =
        command == "/status" || command == "/stop" || command == "/start" || command == "/journal";
    if (!known)
        return UnknownCommandText;
    // The command is dropped, not queued: the player has to send it again once the box is closed.
    if (target.BoxWaits())
        return BoxWaitsText;
    Note("Команда из Telegram: " + command);
    if (command == "/status")
        return target.StatusText();
    if (command == "/stop")
        return target.StopBot();
    if (command == "/start")
        return target.StartBot();
    // Reached only by /journal. A command added to `known` needs its own branch above, or it would
    // be answered with the journal.
    return target.JournalText();
}

// The cut counts bytes, and 4000 bytes never hold more than 4000 characters, so the limit holds
// for any text; Cyrillic, at two bytes a letter, gets about 2000.
void TelegramCommands::Reply(const std::string& chat, std::string text) {
    HttpRequest request;
    request.url = Method("sendMessage");
    request.headers.emplace_back("Content-Type", "application/json");
    // The chat's id as the server wrote it: a number, perhaps beyond a double's digits.
    request.body = "{\"chat_id\":" + chat +
                   ",\"text\":" + JsonQuoted(CutUtf8(std::move(text), LongestAnswerBytes)) + "}";
    // If the command itself stopped the reading, `run_` is empty here: the answer is still sent,
    // but a failure to deliver it is not noted.
    std::weak_ptr<int> run = run_;
    around_.http.Send(std::move(request), [this, run](HttpAnswer answer) {
        if (run.expired() || answer.Delivered())
            return;
        const std::string description = Description(answer.body);
        Note("Ответ в Telegram не отправлен: " +
             (!answer.error.empty() ? answer.error
                                    : "сервер ответил " + std::to_string(answer.status) +
                                          (description.empty() ? "" : " (" + description + ")")));
    });
}

void TelegramCommands::LoadOffset() {
    // "offset=702", "bot=7000001" and "saved=<seconds since 1970>", a line each.
    std::optional<std::string> content;
    try {
        content = platform::ReadRegularFile(around_.offsetFile, 256);
    } catch (const std::exception& e) {
        Note("Не удалось прочитать файл " + platform::PathToUtf8(around_.offsetFile) + ": " +
             e.what());
        return;
    }
    if (!content)
        return; // none handled yet
    std::optional<std::int64_t> offset, saved;
    std::string bot;
    std::size_t from = 0;
    while (from < content->size()) {
        // A last line without a line break ends at the content's size; `from` then lands beyond it
        // and the loop ends.
        const auto end = std::min(content->find('\n', from), content->size());
        const std::string line = Trimmed(std::string_view(*content).substr(from, end - from));
        from = end + 1;
        const auto equals = line.find('=');
        const std::string name = line.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
        if (name == "offset")
            offset = Int64Of(value);
        else if (name == "saved")
            saved = Int64Of(value);
        else if (name == "bot")
            bot = value;
    }
    // A missing "bot" line is not reported as damage; it fails the comparison with the bot's id
    // below, and the offset is left unused.
    if (!offset || *offset < 0 || !saved) {
        Note("Файл " + platform::PathToUtf8(around_.offsetFile) +
             " испорчен: команды из Telegram читаются с первой непрочитанной.");
        return;
    }
    // An age of exactly 86400 seconds is still accepted. If the file says 702 and this run has
    // reached 705, 705 stays.
    if (bot != BotId() || Now() - *saved > OffsetKeptSeconds)
        return; // another bot's, or older than any update the server still keeps
    // A file that could not be written since is behind the offset this run has reached.
    offset_ = std::max(offset_, *offset);
}

void TelegramCommands::SaveOffset() {
    try {
        // The time is written anew with each update, so the day counts from the last one handled.
        platform::ReplaceFileContent(around_.offsetFile,
                                     "offset=" + std::to_string(offset_) + "\nbot=" + BotId() +
                                         "\nsaved=" + std::to_string(Now()) + "\n");
        platform::KeepPrivate(around_.offsetFile);
        // A later failure is then said again, while failures in a row are said once.
        offsetProblemSaid_ = false;
    } catch (const std::exception& e) {
        // The server is told by the next poll all the same; only a restart may see the
        // commands again.
        if (!std::exchange(offsetProblemSaid_, true))
            Note("Не удалось записать файл " + platform::PathToUtf8(around_.offsetFile) + ": " +
                 e.what() + ". После перезапуска бот может выполнить команды из Telegram еще раз.");
    }
}

} // namespace tarmaq::notify
