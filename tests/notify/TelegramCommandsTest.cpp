// The commands from the player's Telegram chat, on a fake server: which chat is obeyed, the
// offset kept across restarts, the four commands and the box that holds them off, what
// bot.log is told, and how a poll that fails is tried again.
#include "TelegramCommands.h"
#include "CommandTarget.h"
#include "HttpClient.h"
#include "Json.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace tarmaq;
using notify::HttpAnswer;
using notify::HttpRequest;
using notify::TelegramCommands;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

namespace {

const char* const Api = "http://127.0.0.1:9";
const char* const Token = "7000001:AAH-the-bots-secret-token";
const char* const Owner = "445566";

// A server that answers only when the test says so.
struct FakeHttp : notify::HttpClient {
    struct Sent {
        HttpRequest request;
        std::function<void(HttpAnswer)> done;
        bool answered = false;
    };
    std::vector<Sent> sent;

    void Send(HttpRequest request, std::function<void(HttpAnswer)> done) override {
        sent.push_back({std::move(request), std::move(done)});
    }

    std::vector<const Sent*> Polls() const {
        std::vector<const Sent*> polls;
        for (const auto& s : sent)
            if (s.request.url.find("/getUpdates") != std::string::npos)
                polls.push_back(&s);
        return polls;
    }
    Sent* OpenPoll() {
        for (auto& s : sent)
            if (!s.answered && s.request.url.find("/getUpdates") != std::string::npos)
                return &s;
        return nullptr;
    }
    // Answers the poll under way; false when none is.
    bool AnswerPoll(HttpAnswer answer) {
        Sent* poll = OpenPoll();
        if (!poll)
            return false;
        poll->answered = true;
        auto done = poll->done; // the answer may send more, and move what sent holds
        done(std::move(answer));
        return true;
    }
    // The texts sent back, in order, and the chats they went to.
    std::vector<std::pair<std::string, std::string>> Replies() const {
        std::vector<std::pair<std::string, std::string>> replies;
        for (const auto& s : sent) {
            if (s.request.url.find("/sendMessage") == std::string::npos)
                continue;
            const auto body = notify::ParseJson(s.request.body);
            replies.emplace_back(body ? body->TextOf("chat_id") : "(no JSON)",
                                 body ? body->TextOf("text") : s.request.body);
        }
        return replies;
    }
};

// The bot the commands steer: what it was asked, and whether a box waits.
struct Target : notify::CommandTarget {
    bool box = false;
    std::vector<std::string> asked;

    std::string StatusText() override {
        asked.push_back("status");
        return "Бот работает, вход через портал.";
    }
    std::string StopBot() override {
        asked.push_back("stop");
        return "Бот остановлен.";
    }
    std::string StartBot() override {
        asked.push_back("start");
        return "Бот запущен.";
    }
    std::string JournalText() override {
        asked.push_back("journal");
        return "Сегодня по журналу: циклов 3";
    }
    bool BoxWaits() override { return box; }
};

struct Message {
    std::int64_t id;
    std::string chat;
    std::string text; // empty: a message with no text (a sticker)
};

// A getUpdates answer holding these messages.
HttpAnswer Updates(const std::vector<Message>& messages) {
    std::string body = R"({"ok":true,"result":[)";
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto& m = messages[i];
        body += (i ? "," : "") + std::string(R"({"update_id":)") + std::to_string(m.id) +
                R"(,"message":{"message_id":)" + std::to_string(m.id % 1000) +
                R"(,"from":{"id":1,"is_bot":false,"first_name":"Pilot"},"chat":{"id":)" + m.chat +
                R"(,"type":"private"},"date":1797570000)" +
                (m.text.empty() ? std::string(R"(,"sticker":{"file_id":"x"})")
                                : R"(,"text":)" + notify::JsonQuoted(m.text)) +
                "}}";
    }
    return {200, body + "]}", ""};
}

struct TelegramCommandsTest : ::testing::Test {
    TempDir dir;
    FakeHttp http;
    Target target;
    std::vector<std::pair<int, std::function<void()>>> waits;
    std::vector<std::string> log;
    notify::NotifySettings settings = OwnSettings();
    std::unique_ptr<TelegramCommands> commands;
    std::int64_t now = 1797570000; // the clock, in seconds since 1970

    static notify::NotifySettings OwnSettings() {
        notify::NotifySettings s;
        s.telegram = true;
        s.telegramChat = Owner;
        s.telegramToken = Token;
        return s;
    }
    std::filesystem::path OffsetFile() const { return dir / "telegram.offset"; }

    // A program's start: the commands read from the settings and the offset file.
    void Begin() {
        commands = std::make_unique<TelegramCommands>(
            Api, settings,
            TelegramCommands::Surroundings{http, target,
                                           [this](int ms, std::function<void()> call) {
                                               waits.emplace_back(ms, std::move(call));
                                           },
                                           [this](const std::string& line) { log.push_back(line); },
                                           OffsetFile(), [this] { return now; }});
        commands->Start();
    }
    // Runs the waits due so far; the milliseconds each was for.
    std::vector<int> RunWaits() {
        std::vector<int> ran;
        auto due = std::move(waits);
        waits.clear();
        for (auto& [ms, call] : due) {
            ran.push_back(ms);
            call();
        }
        return ran;
    }
    // The messages come with the poll under way; the next poll is sent.
    void Deliver(const std::vector<Message>& messages) {
        ASSERT_TRUE(http.AnswerPoll(Updates(messages)));
        RunWaits();
        ASSERT_TRUE(http.OpenPoll()) << "the bot polls again";
    }
    std::size_t LinesWith(const std::string& text) const {
        return std::size_t(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }
    std::string Log() const {
        std::string all;
        for (const auto& line : log)
            all += line + "\n";
        return all;
    }
};

// What each message is answered with and what it has the bot do, from the owner's chat and
// from others, with a box open and without.
TEST_F(TelegramCommandsTest, OnlyTheOwnersChatIsObeyed) {
    const struct {
        const char* name;
        std::string chat;
        std::string text;
        bool box;
        std::vector<std::string> asked;
        std::vector<std::string> replies;
    } cases[] = {
        {"status", Owner, "/status", false, {"status"}, {"Бот работает, вход через портал."}},
        {"stop", Owner, "/stop", false, {"stop"}, {"Бот остановлен."}},
        {"start", Owner, "/start", false, {"start"}, {"Бот запущен."}},
        {"journal", Owner, "/journal", false, {"journal"}, {"Сегодня по журналу: циклов 3"}},
        {"addressed to the bot by name, with words after it",
         Owner,
         "  /Stop@tarmaq_bot now please",
         false,
         {"stop"},
         {"Бот остановлен."}},
        {"an unknown command", Owner, "/help", false, {}, {TelegramCommands::UnknownCommandText}},
        {"words, no command",
         Owner,
         "как дела?",
         false,
         {},
         {TelegramCommands::UnknownCommandText}},
        {"a command's name inside a word",
         Owner,
         "/stopped",
         false,
         {},
         {TelegramCommands::UnknownCommandText}},
        {"no text at all", Owner, "", false, {}, {}},
        {"a box waits: stop", Owner, "/stop", true, {}, {TelegramCommands::BoxWaitsText}},
        {"a box waits: start", Owner, "/start", true, {}, {TelegramCommands::BoxWaitsText}},
        {"a box waits: status", Owner, "/status", true, {}, {TelegramCommands::BoxWaitsText}},
        {"a box waits: journal", Owner, "/journal", true, {}, {TelegramCommands::BoxWaitsText}},
        {"another chat", "12345", "/stop", false, {}, {}},
        {"another chat whose id begins as the owner's",
         std::string(Owner) + "7",
         "/start",
         false,
         {},
         {}},
        {"a group with the owner's digits", std::string("-") + Owner, "/status", false, {}, {}},
        {"another chat, a box waiting", "12345", "/status", true, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http.sent.clear();
        target.asked.clear();
        target.box = c.box;
        std::filesystem::remove(OffsetFile());
        Begin();
        Deliver({{100, c.chat, c.text}});
        EXPECT_EQ(target.asked, c.asked);
        std::vector<std::pair<std::string, std::string>> replies;
        for (const auto& text : c.replies)
            replies.emplace_back(c.chat, text);
        EXPECT_EQ(http.Replies(), replies);
    }
}

// The answer goes to the chat as Telegram's sendMessage, JSON in its body, however the text
// is written; one too long for a message is cut on a character's boundary.
TEST_F(TelegramCommandsTest, AnAnswerIsOneSendMessageOfTheText) {
    struct LongTarget : Target {
        std::string status;
        std::string StatusText() override { return status; }
    } longTarget;
    longTarget.status = "Строка состояния: \"Отправляем самолеты...\"\nключей: 2\t\\";
    commands = std::make_unique<TelegramCommands>(
        Api, settings,
        TelegramCommands::Surroundings{
            http,
            longTarget,
            [this](int ms, std::function<void()> call) { waits.emplace_back(ms, std::move(call)); },
            {},
            OffsetFile()});
    commands->Start();
    Deliver({{5, Owner, "/status"}});
    longTarget.status = std::string(3999, 'x') + "ёж";
    Deliver({{6, Owner, "/status"}});

    ASSERT_EQ(http.Replies().size(), 2u);
    const auto& send = http.sent[1].request;
    EXPECT_EQ(send.method, "POST");
    EXPECT_EQ(send.url, std::string(Api) + "/bot" + Token + "/sendMessage");
    ASSERT_EQ(send.headers.size(), 1u);
    EXPECT_EQ(send.headers[0],
              std::make_pair(std::string("Content-Type"), std::string("application/json")));
    EXPECT_EQ(http.Replies()[0].first, Owner);
    EXPECT_EQ(http.Replies()[0].second,
              "Строка состояния: \"Отправляем самолеты...\"\nключей: 2\t\\");
    EXPECT_EQ(http.Replies()[1].second, std::string(3999, 'x')) << "the \"ё\" is not cut in half";
}

// Each poll asks for the updates after the last one handled; the offset is in its file,
// the user's alone, so that a restart handles none of them again, also when the server
// gives an old one again.
TEST_F(TelegramCommandsTest, ACommandIsHandledOnceAlsoAcrossARestart) {
    Begin();
    ASSERT_EQ(http.Polls().size(), 1u);
    const auto& first = http.Polls()[0]->request;
    EXPECT_EQ(first.method, "GET");
    EXPECT_EQ(first.url, std::string(Api) + "/bot" + Token +
                             "/getUpdates?timeout=50&allowed_updates=%5B%22message%22%5D")
        << "no offset before the first update";
    EXPECT_GT(first.timeoutMs, 50000) << "the server holds the poll for 50 s";

    Deliver({{700, Owner, "/stop"}, {701, "12345", "/start"}});
    EXPECT_EQ(http.Polls().back()->request.url.substr(http.Polls().back()->request.url.rfind('&')),
              "&offset=702");
    EXPECT_EQ(commands->Offset(), 702);
    EXPECT_EQ(ReadFile(OffsetFile()), "offset=702\nbot=7000001\nsaved=1797570000\n");
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat(OffsetFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif

    // The program ends with the poll under way and starts again: the server, not told of
    // the offset, gives the same updates again with a new one.
    commands.reset();
    http.OpenPoll()->answered = true; // its connection went with the program
    target.asked.clear();
    Begin();
    ASSERT_EQ(http.OpenPoll()->request.url.substr(http.OpenPoll()->request.url.rfind('&')),
              "&offset=702");
    Deliver({{700, Owner, "/stop"}, {701, Owner, "/start"}, {702, Owner, "/status"}});
    EXPECT_EQ(target.asked, std::vector<std::string>{"status"});
    EXPECT_EQ(ReadFile(OffsetFile()), "offset=703\nbot=7000001\nsaved=1797570000\n");
}

// The offset kept is used only where it can still mean something: the same bot's, and
// saved within the day the server keeps updates. Another token reads from the start.
TEST_F(TelegramCommandsTest, AnOffsetIsTheSameBotsOfTheLastDay) {
    const struct {
        const char* name;
        std::string file;
        bool used;
    } cases[] = {
        {"saved a moment ago", "offset=702\nbot=7000001\nsaved=1797569990\n", true},
        {"saved a day ago", "offset=702\nbot=7000001\nsaved=1797483600\n", true},
        {"in another order, with spaces", " saved=1797569990 \r\nbot=7000001\r\noffset=702\r\n",
         true},
        {"saved over a day ago", "offset=702\nbot=7000001\nsaved=1797483599\n", false},
        {"another bot's", "offset=702\nbot=7000002\nsaved=1797569990\n", false},
        {"no bot named", "offset=702\nsaved=1797569990\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http.sent.clear();
        WriteFile(OffsetFile(), c.file);
        Begin();
        ASSERT_TRUE(http.OpenPoll());
        EXPECT_EQ(http.OpenPoll()->request.url.find("&offset=702") != std::string::npos, c.used)
            << http.OpenPoll()->request.url;
    }
    EXPECT_TRUE(log.empty()) << Log();

    // The player sets another bot's token: its updates are read from its first.
    Deliver({{800, Owner, "/status"}});
    auto other = OwnSettings();
    other.telegramToken = "7000002:AAH-another-bots-token";
    commands->Use(other);
    http.OpenPoll()->answered = true; // the old bot's poll: its answer is let go
    EXPECT_EQ(http.OpenPoll()->request.url.find("offset="), std::string::npos)
        << http.OpenPoll()->request.url;
    EXPECT_NE(http.OpenPoll()->request.url.find("/bot7000002:AAH-another-bots-token/"),
              std::string::npos);
    Deliver({{5, Owner, "/status"}});
    EXPECT_EQ(target.asked, (std::vector<std::string>{"status", "status"}));
    EXPECT_EQ(ReadFile(OffsetFile()), "offset=6\nbot=7000002\nsaved=1797570000\n");
    // The same bot, another chat: the offset stays; Telegram off: nothing more is read.
    other.telegramChat = "778899";
    commands->Use(other);
    http.OpenPoll()->answered = true;
    EXPECT_NE(http.OpenPoll()->request.url.find("&offset=6"), std::string::npos);
    other.telegram = false;
    commands->Use(other);
    EXPECT_FALSE(commands->Reading());
}

// An offset file that cannot be read or written is said in the log once; the commands are
// read all the same.
TEST_F(TelegramCommandsTest, AnOffsetFileThatCannotBeKeptIsSaidOnce) {
    WriteFile(OffsetFile(), "seven hundred\n");
    Begin();
    EXPECT_EQ(LinesWith("испорчен"), 1u) << Log();
    EXPECT_EQ(http.OpenPoll()->request.url.find("offset="), std::string::npos);

    // Its place is taken by a folder: no file can be written there.
    std::filesystem::remove(OffsetFile());
    std::filesystem::create_directories(OffsetFile() / "in the way");
    Deliver({{1, Owner, "/status"}});
    Deliver({{2, Owner, "/status"}});
    EXPECT_EQ(target.asked, (std::vector<std::string>{"status", "status"}));
    EXPECT_EQ(LinesWith("Не удалось записать файл"), 1u) << Log();
    EXPECT_NE(http.OpenPoll()->request.url.find("&offset=3"), std::string::npos);
}

// A message from another chat is said in bot.log once per chat, never answered.
TEST_F(TelegramCommandsTest, AnotherChatIsSaidOncePerChat) {
    Begin();
    Deliver({{1, "12345", "/stop"}, {2, "12345", "/status"}, {3, "-1009", "/start"}});
    Deliver({{4, Owner, "/status"}, {5, "12345", "/journal"}});
    EXPECT_EQ(LinesWith("сообщение из чужого чата 12345 оставлено без ответа"), 1u) << Log();
    EXPECT_EQ(LinesWith("сообщение из чужого чата -1009 оставлено без ответа"), 1u) << Log();
    EXPECT_EQ(LinesWith("чужого чата"), 2u) << Log();
    EXPECT_EQ(target.asked, std::vector<std::string>{"status"});
    EXPECT_EQ(http.Replies().size(), 1u);
}

// A poll that fails is tried again after a wait, never at once: longer and longer while
// the failures go on, the wait of a conflict or a refused token its own. The log says once
// that the commands cannot be read, and once that they can again; the token is in no line.
TEST_F(TelegramCommandsTest, AFailedPollIsTriedAgainAfterAWait) {
    const std::string tokenInAnAddress =
        std::string("Не удалось соединиться с ") + Api + "/bot" + Token + "/getUpdates";
    const struct {
        const char* name;
        std::vector<HttpAnswer> answers;
        std::vector<int> waits;
        const char* said;
    } cases[] = {
        {"no connection, again and again",
         {{0, "", tokenInAnAddress},
          {0, "", "нет соединения"},
          {0, "", "нет соединения"},
          {0, "", "нет соединения"},
          {0, "", "нет соединения"},
          {0, "", "нет соединения"}},
         {5000, 15000, 60000, 300000, 300000, 300000},
         "Не удалось соединиться с http://127.0.0.1:9/bot***/getUpdates"},
        {"a server error",
         {{502, "<html>Bad Gateway</html>", ""},
          {500, R"({"ok":false,"description":"Internal"})", ""}},
         {5000, 15000},
         "сервер Telegram ответил 502"},
        {"an answer that is no JSON",
         {{200, "<html>", ""}, {200, R"({"ok":false})", ""}},
         {5000, 15000},
         "ответил непонятно"},
        {"another program reads the updates",
         {{409,
           R"({"ok":false,"error_code":409,"description":"Conflict: terminated by other getUpdates request"})",
           ""},
          {409, R"({"ok":false})", ""}},
         {60000, 60000},
         "уже читает другая программа (Conflict: terminated by other getUpdates request)"},
        {"a token that is not a bot's",
         {{401, R"({"ok":false,"error_code":401,"description":"Unauthorized"})", ""},
          {404, "", ""}},
         {600000, 600000},
         "Telegram не принимает токен бота, ответ 401 (Unauthorized)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http.sent.clear();
        log.clear();
        waits.clear();
        Begin();
        std::vector<int> waited;
        for (const auto& answer : c.answers) {
            ASSERT_TRUE(http.AnswerPoll(answer));
            EXPECT_FALSE(http.OpenPoll()) << "no poll before the wait";
            const auto ran = RunWaits();
            waited.insert(waited.end(), ran.begin(), ran.end());
        }
        EXPECT_EQ(waited, c.waits);
        ASSERT_EQ(log.size(), 1u) << Log();
        EXPECT_NE(log[0].find(c.said), std::string::npos) << log[0];
        EXPECT_NE(log[0].find("Команды из Telegram не читаются: "), std::string::npos) << log[0];

        // It works again: said once, and the ladder starts from its first step.
        Deliver({});
        EXPECT_EQ(log.size(), 2u) << Log();
        EXPECT_EQ(log.back(), "Команды из Telegram снова читаются.");
        ASSERT_TRUE(http.AnswerPoll({0, "", "нет соединения"}));
        EXPECT_EQ(RunWaits(), std::vector<int>{5000});
        for (const auto& line : log)
            EXPECT_EQ(line.find(Token), std::string::npos) << line;
    }
}

// The server held the poll to its end with no message: the next one follows after a
// breath; one with messages at once.
TEST_F(TelegramCommandsTest, PollsFollowOneAnother) {
    Begin();
    ASSERT_TRUE(http.AnswerPoll(Updates({})));
    EXPECT_FALSE(http.OpenPoll());
    EXPECT_EQ(RunWaits(), std::vector<int>{1000});
    ASSERT_TRUE(http.AnswerPoll(Updates({{1, Owner, "/status"}})));
    EXPECT_TRUE(http.OpenPoll()) << "more may wait on the server";
    EXPECT_TRUE(waits.empty());
}

// Stopped, the poll under way and the waits are let go: an answer that comes later runs no
// command, and nothing more is sent. Telegram off, nothing is sent at all.
TEST_F(TelegramCommandsTest, StoppedOrOffNothingIsRead) {
    Begin();
    commands->Stop();
    EXPECT_FALSE(commands->Reading());
    ASSERT_TRUE(http.AnswerPoll(Updates({{1, Owner, "/stop"}})));
    EXPECT_TRUE(target.asked.empty());
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(http.sent.size(), 1u);

    commands->Start();
    ASSERT_TRUE(http.AnswerPoll({0, "", "нет соединения"}));
    commands->Stop();
    RunWaits();
    EXPECT_FALSE(http.OpenPoll());

    // A command that stops the reading (the program ends): the next ones wait for the next
    // start.
    struct Ending : Target {
        TelegramCommands* commands = nullptr;
        std::string StopBot() override {
            commands->Stop();
            return Target::StopBot();
        }
    } ending;
    http.sent.clear();
    std::filesystem::remove(OffsetFile());
    TelegramCommands reading(
        Api, settings,
        {http,
         ending,
         [this](int ms, std::function<void()> call) { waits.emplace_back(ms, std::move(call)); },
         {},
         OffsetFile()});
    ending.commands = &reading;
    reading.Start();
    ASSERT_TRUE(http.AnswerPoll(Updates({{1, Owner, "/stop"}, {2, Owner, "/start"}})));
    EXPECT_EQ(ending.asked, std::vector<std::string>{"stop"});
    EXPECT_FALSE(http.OpenPoll());
    EXPECT_EQ(ReadFile(OffsetFile()).rfind("offset=2\n", 0), 0u)
        << "the /start is read at the next start";

    using Off = void (*)(notify::NotifySettings&);
    for (const Off off : {Off([](notify::NotifySettings& s) { s.telegram = false; }),
                          Off([](notify::NotifySettings& s) { s.telegramToken.clear(); }),
                          Off([](notify::NotifySettings& s) { s.telegramChat.clear(); })}) {
        http.sent.clear();
        settings = OwnSettings();
        off(settings);
        Begin();
        EXPECT_FALSE(commands->Reading());
        EXPECT_TRUE(http.sent.empty());
    }
}

// A command that fails says why, in the chat and in the log; the next one is read.
TEST_F(TelegramCommandsTest, ACommandThatFailsSaysWhy) {
    struct Failing : Target {
        std::string JournalText() override {
            throw std::runtime_error("журнал journal.db не открыт: диск недоступен");
        }
    } failing;
    TelegramCommands reading(
        Api, settings,
        {http, failing,
         [this](int ms, std::function<void()> call) { waits.emplace_back(ms, std::move(call)); },
         [this](const std::string& line) { log.push_back(line); }, OffsetFile()});
    reading.Start();
    Deliver({{1, Owner, "/journal"}, {2, Owner, "/status"}});
    const std::vector<std::pair<std::string, std::string>> replies{
        {Owner, "Команда не выполнена: журнал journal.db не открыт: диск недоступен"},
        {Owner, "Бот работает, вход через портал."}};
    EXPECT_EQ(http.Replies(), replies);
    EXPECT_EQ(LinesWith("Команда не выполнена: журнал journal.db не открыт"), 1u) << Log();
}

// What a reply's server refused is said, the token masked.
TEST_F(TelegramCommandsTest, AnAnswerThatCannotBeSentIsSaid) {
    Begin();
    Deliver({{1, Owner, "/status"}});
    auto& send = http.sent[1];
    ASSERT_NE(send.request.url.find("/sendMessage"), std::string::npos);
    send.done({400, R"({"ok":false,"description":"Bad Request: chat not found"})", ""});
    ASSERT_EQ(log.size(), 2u) << Log();
    EXPECT_EQ(log[1],
              "Ответ в Telegram не отправлен: сервер ответил 400 (Bad Request: chat not found)");
    http.sent[1].done({0, "", std::string("нет соединения с ") + Api + "/bot" + Token});
    EXPECT_EQ(log.back(),
              std::string("Ответ в Telegram не отправлен: нет соединения с ") + Api + "/bot***");
}

} // namespace
