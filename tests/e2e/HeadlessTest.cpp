// The program as installed, with no display at all: no window, no tray, DISPLAY unset.
// It logs in on the portal way and runs whole cycles against the simulator; a second
// start asks it how it stands, stops and starts it; SIGHUP makes it read its settings
// again; the game's site way, which needs the user's "Войти", ends at once; a stored
// password that does not open is named as such.
#include "EndToEnd.h"

#include "Journal.h"
#include "Protect.h"
#include "Settings.h"
#include "SettingsFiles.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <csignal>

using namespace tarmaq;
using namespace tarmaq::test;

namespace {

struct Headless : ::testing::Test {
    TempDir dir;
    std::filesystem::path settings = dir / "settings.ini";
    InstalledProgram program;
    std::unique_ptr<QProcess> bot;
    std::string said; // what the headless copy printed

    void TearDown() override {
        if (bot && bot->state() != QProcess::NotRunning) {
            bot->kill();
            bot->waitForFinished(5000);
        }
        if (HasFailure())
            std::printf("the headless copy said:\n%s\n", said.c_str());
    }
    void StartHeadless(QStringList options = {"--headless", "--start"}) {
        bot = program.Start(settings, options, /* display */ false);
        ASSERT_TRUE(bot->waitForStarted(5000));
    }
    void Read() {
        if (bot)
            said += bot->readAll().toStdString();
    }
    bool WaitFor(const std::function<bool()>& done, int ms) {
        return QTest::qWaitFor(
            [&] {
                Read();
                return done();
            },
            ms);
    }
    bool WaitForFigure(const char* name, long value, int ms) {
        return WaitFor([&] { return JsonNumber(program.game.State(), name) >= value; }, ms);
    }
    // A second start with no display: its exit code and what it printed.
    std::pair<int, std::string> Ask(QStringList options) {
        auto asking = program.Start(settings, options, /* display */ false);
        if (!asking->waitForFinished(20000))
            return {-1, "did not end"};
        Read();
        return {asking->exitCode(), asking->readAll().toStdString()};
    }
    // What a second start's --status --json printed (after any warning of the toolkit's).
    static QJsonObject Json(const std::string& printed) {
        const auto start = printed.find('{');
        return start == std::string::npos
                   ? QJsonObject()
                   : QJsonDocument::fromJson(QByteArray::fromStdString(printed.substr(start)))
                         .object();
    }
};

} // namespace

TEST_F(Headless, APortalCycleWithNoDisplayTellsASecondStartHowItStands) {
    ASSERT_TRUE(program.StartGame());
    program.game.Control("ready=6&waiting=7&awards=101");
    InstalledProgram::SaveSettings(settings);
    StartHeadless();
    ASSERT_TRUE(WaitForFigure("transits_sent", 7, Within(120000))) << program.game.State();
    const auto state = program.game.State();
    EXPECT_EQ(JsonNumber(state, "profit_collected"), 6);
    EXPECT_EQ(JsonNumber(state, "keys_found"), 2);
    ASSERT_TRUE(
        WaitFor([&] { return said.find("Отправляем самолеты...") != std::string::npos; }, 10000));

    // The status line's texts, each on a line of its own after its time.
    for (const char* line :
         {"Настройки успешно загружены.", "Начинаем авторизацию...", "Авторизуемся на Playport...",
          "Получаем награду...", "Найдено ключей: 2", "Отправляем самолеты..."}) {
        SCOPED_TRACE(line);
        const auto at = said.find(std::string(" ") + line + "\n");
        ASSERT_NE(at, std::string::npos);
        const auto start = said.rfind('\n', at) == std::string::npos ? 0 : said.rfind('\n', at) + 1;
        EXPECT_EQ(at - start, 8u) << "HH:MM:SS before the text";
    }
    EXPECT_EQ(said.find(Password), std::string::npos) << "the password is never printed";

    // Its state, from a second start with no display: plain and as JSON.
    const auto [code, plain] = Ask({"--status"});
    EXPECT_EQ(code, 0) << plain;
    EXPECT_NE(plain.find("Бот работает, вход через портал."), std::string::npos) << plain;
    EXPECT_NE(plain.find("Строка состояния: Отправляем самолеты..."), std::string::npos) << plain;
    EXPECT_NE(plain.find("Найдено ключей с запуска программы: 2"), std::string::npos) << plain;
    EXPECT_NE(plain.find("Следующий цикл в "), std::string::npos) << plain;
    EXPECT_NE(plain.find("Сегодня по журналу: циклов 1,"), std::string::npos) << plain;
    const auto [jsonCode, json] = Ask({"--status", "--json"});
    ASSERT_EQ(jsonCode, 0) << json;
    const QJsonObject status = Json(json);
    EXPECT_TRUE(status["running"].toBool()) << json;
    EXPECT_FALSE(status["window"].toBool());
    EXPECT_EQ(status["way"].toString(), "portal");
    EXPECT_EQ(status["keys"].toInt(), 2);
    EXPECT_EQ(status["status"].toString(), "Отправляем самолеты...");
    EXPECT_EQ(status["next_cycle"].toString().size(), 5) << json;
    EXPECT_EQ(status["today"].toObject()["cycles"].toInteger(), 1) << json;

    // --show: there is no window to show.
    const auto [showCode, show] = Ask({"--show"});
    EXPECT_EQ(showCode, 1);
    EXPECT_NE(show.find("работает без окна"), std::string::npos) << show;

    // --stop and --start from a second start; then SIGTERM ends it with 0 and no lock.
    EXPECT_EQ(Ask({"--stop"}).first, 0);
    ASSERT_TRUE(WaitFor([&] { return said.find("Бот остановлен.") != std::string::npos; }, 10000));
    const auto [stoppedCode, stopped] = Ask({"--status", "--json"});
    ASSERT_EQ(stoppedCode, 0) << stopped;
    EXPECT_TRUE(Json(stopped).contains("running")) << stopped;
    EXPECT_FALSE(Json(stopped)["running"].toBool()) << stopped;
    const auto requestsStopped = program.Requests();
    EXPECT_EQ(Ask({"--start"}).first, 0);
    ASSERT_TRUE(WaitFor([&] { return program.Requests() > requestsStopped; }, 30000))
        << "started again";
    ::kill(pid_t(bot->processId()), SIGTERM);
    ASSERT_TRUE(bot->waitForFinished(20000));
    Read();
    EXPECT_EQ(bot->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(bot->exitCode(), 0);
    EXPECT_FALSE(std::filesystem::exists(shell::SettingsFiles(settings).Lock()));
    EXPECT_EQ(Ask({"--status"}).first, 1) << "nothing runs any more";
}

TEST_F(Headless, SighupReadsTheSettingsAgainForTheNextCycle) {
    ASSERT_TRUE(program.StartGame());
    program.game.Control("ready=3&waiting=0");
    InstalledProgram::SaveSettings(settings, /* pause */ "0"); // a main tick each minute
    StartHeadless();
    ASSERT_TRUE(WaitForFigure("profit_collected", 3, Within(90000))) << program.game.State();
    // Ten firms from now on: the next cycle finds too few.
    auto values = shell::LoadSettings(settings, *platform::CurrentUserProtector());
    values.services = "10";
    shell::SaveSettings(settings, values, *platform::CurrentUserProtector());
    program.game.Control("ready=3");
    ::kill(pid_t(bot->processId()), SIGHUP);
    ASSERT_TRUE(
        WaitFor([&] { return said.find("Настройки перечитаны") != std::string::npos; }, 10000));
    ASSERT_TRUE(WaitFor(
        [&] { return said.find("Прибыль 10 фирм еще не доступна...") != std::string::npos; },
        Within(100000)))
        << program.game.State();
    EXPECT_EQ(JsonNumber(program.game.State(), "profit_collected"), 3)
        << "nothing collected below the new threshold";
    EXPECT_EQ(bot->state(), QProcess::Running) << "SIGHUP does not end it";
}

TEST_F(Headless, TheGameSitesWayEndsAtOnceWithExitTwo) {
    shell::SettingsValues values;
    values.type = 0;
    values.login = "pilot";
    values.pass = Password;
    shell::SaveSettings(settings, values, *platform::CurrentUserProtector());
    StartHeadless();
    ASSERT_TRUE(bot->waitForFinished(30000));
    Read();
    EXPECT_EQ(bot->exitCode(), 2);
    EXPECT_NE(
        said.find(
            "Без окна работает только вход через портал: на сайте игры нужно нажать «Войти»."),
        std::string::npos);

    // Without --start it waits; a second start's --start is answered with the same line.
    said.clear();
    StartHeadless({"--headless"});
    ASSERT_TRUE(WaitFor(
        [&] { return said.find("Настройки успешно загружены.") != std::string::npos; }, 20000));
    const auto [code, answer] = Ask({"--start"});
    EXPECT_EQ(code, 2) << answer;
    EXPECT_NE(answer.find("Без окна работает только вход через портал"), std::string::npos)
        << answer;
    ::kill(pid_t(bot->processId()), SIGTERM);
    ASSERT_TRUE(bot->waitForFinished(20000));
    EXPECT_EQ(bot->exitCode(), 0);
}

// A stored password that does not open here (sealed by another user) is named as such: a
// headless Start refuses with it, and a SIGHUP keeps the values in force saying so. Neither
// takes it for a file without a password.
TEST_F(Headless, APasswordThatDoesNotOpenIsNamedAtStartAndOnReload) {
    shell::SettingsValues values;
    values.type = 1;
    values.login = "pilot";
    values.pass = Password;
    platform::SodiumProtector otherUser(dir / "other" / "password.key", platform::ReadMachineId());
    shell::SaveSettings(settings, values, otherUser);
    const std::string named = "пароль в файле не открывается";
    StartHeadless();
    ASSERT_TRUE(bot->waitForFinished(30000));
    Read();
    EXPECT_EQ(bot->exitCode(), 1);
    EXPECT_NE(said.find(named), std::string::npos);
    EXPECT_EQ(said.find("Сначала введите ваш логин и пароль"), std::string::npos);

    said.clear();
    StartHeadless({"--headless"});
    ASSERT_TRUE(WaitFor([&] { return said.find(named) != std::string::npos; }, 20000));
    ::kill(pid_t(bot->processId()), SIGHUP);
    ASSERT_TRUE(WaitFor([&] { return said.find("Настройки не перечитаны: ") != std::string::npos; },
                        10000));
    Read();
    EXPECT_NE(said.find(named, said.find("Настройки не перечитаны: ")), std::string::npos);
    EXPECT_EQ(said.find("нет логина или пароля"), std::string::npos);
    ::kill(pid_t(bot->processId()), SIGTERM);
    ASSERT_TRUE(bot->waitForFinished(20000));
    EXPECT_EQ(bot->exitCode(), 0);
}

// Two accounts from two settings files in one folder: each copy keeps a journal and a log
// of its own, named after its settings file, and each journal has every cycle its log says
// was begun, the first ended by its own next cycle, not by the other copy.
TEST_F(Headless, TwoSettingsFilesInOneFolderShareNoFile) {
    ASSERT_TRUE(program.StartGame());
    program.game.Control("ready=6&waiting=7");
    const char* names[] = {"alice", "bob"};
    std::unique_ptr<QProcess> copies[2];
    for (int i = 0; i < 2; ++i) {
        const auto file = dir / (std::string(names[i]) + ".ini");
        InstalledProgram::SaveSettings(file);
        copies[i] = program.Start(file, {"--headless", "--start"}, /* display */ false);
        ASSERT_TRUE(copies[i]->waitForStarted(5000));
    }
    const auto cyclesIn = [&](const char* name) -> std::int64_t {
        try {
            const journal::Journal journal(dir / (std::string(name) + ".journal.db"),
                                           journal::Journal::Mode::Read);
            return journal.CycleCount();
        } catch (const journal::JournalError&) {
            return 0;
        }
    };
    // How a copy that is no longer running ended: a signal is no exit code.
    const auto endOf = [](const QProcess& copy) {
        return copy.exitStatus() == QProcess::CrashExit
                   ? "ended by signal " + std::to_string(copy.exitCode())
                   : "exited with " + std::to_string(copy.exitCode());
    };
    // Each copy's first cycle ends when its next main tick begins the second, a minute on;
    // the two copies' engines start side by side, beside other tests on a loaded machine.
    // Reading the journals while the copies write them is what any reader does (--status,
    // --journal-csv): it must never cost a copy its journal. A copy that ends meanwhile ends the
    // wait.
    const auto bothRun = [&] {
        return copies[0]->state() != QProcess::NotRunning &&
               copies[1]->state() != QProcess::NotRunning;
    };
    if (!QTest::qWaitFor(
            [&] { return !bothRun() || (cyclesIn("alice") >= 2 && cyclesIn("bob") >= 2); },
            330000) ||
        !bothRun()) {
        std::string said;
        for (int i = 0; i < 2; ++i) {
            if (copies[i]->state() != QProcess::NotRunning) {
                copies[i]->kill();
                copies[i]->waitForFinished(5000);
                said += std::string(names[i]) + " was still running\n";
            } else {
                said += std::string(names[i]) + " " + endOf(*copies[i]) + "\n";
            }
            said += std::string(names[i]) + " said:\n" + copies[i]->readAll().toStdString() +
                    names[i] + ".log:\n" + ReadFile(dir / (std::string(names[i]) + ".log"));
        }
        FAIL() << "cycles: alice " << cyclesIn("alice") << ", bob " << cyclesIn("bob") << "\n"
               << said << program.game.State();
    }
    for (auto& copy : copies) {
        ::kill(pid_t(copy->processId()), SIGTERM);
        ASSERT_TRUE(copy->waitForFinished(20000));
        EXPECT_EQ(endOf(*copy), "exited with 0") << copy->readAll().toStdString();
    }
    for (const char* shared : {"journal.db", "bot.log", "pages"})
        EXPECT_FALSE(std::filesystem::exists(dir / shared)) << shared;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string log = ReadFile(dir / (std::string(name) + ".log"));
        EXPECT_NE(log.find("Настройки успешно загружены."), std::string::npos) << log;
        EXPECT_EQ(log.find("не открыт"), std::string::npos) << "each journal opened: " << log;
        const journal::Journal journal(dir / (std::string(name) + ".journal.db"),
                                       journal::Journal::Mode::Read);
        EXPECT_EQ(journal.CycleCount(), std::int64_t(Occurrences(log, "Цикл начат"))) << log;
        std::vector<journal::CycleRow> rows;
        journal.ForEachCycle([&](const journal::CycleRow& row) { rows.push_back(row); });
        ASSERT_GE(rows.size(), 2u);
        EXPECT_NE(rows.front().outcome, journal::Outcome::Stopped) << "ended by its own next cycle";
        for (const auto& row : rows)
            EXPECT_TRUE(row.ended) << "cycle " << row.id << " ended when its copy did";
    }
}
