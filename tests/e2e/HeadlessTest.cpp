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

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <csignal>
#include <tuple>
#include <vector>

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

// Three accounts in one program without a window (--accounts DIR): each logs in as its own
// player with its own password and cycles on its own airport; each keeps a journal and a log
// of its own, named after its settings file; each says its lines under its name; a second
// start's --status --json --accounts lists all three; SIGTERM ends them all.
TEST_F(Headless, ThreeAccountsInOneProgramEachCycleWithAJournalAndALogOfTheirOwn) {
    struct Player {
        std::string login, password;
        int ready, waiting; // each airport its own figures, so that no account counts another's
    };
    const std::vector<Player> players{
        {"alice", "alice's own", 4, 3}, {"bob", "bob & his", 2, 6}, {"pilot", Password, 6, 7}};
    QStringList simOptions{"--time-scale", QString::number(E2eTimeScale)};
    for (const auto& player : players)
        simOptions << "--player" << QString::fromStdString(player.login + ":" + player.password);
    ASSERT_TRUE(program.game.Start(simOptions));
    const auto folder = dir / "accounts";
    std::filesystem::create_directory(folder);
    for (const auto& player : players) {
        program.game.Control("player=" + player.login + "&ready=" + std::to_string(player.ready) +
                             "&waiting=" + std::to_string(player.waiting) + "&awards=101");
        shell::SettingsValues values;
        values.type = 1;
        values.login = player.login;
        values.pass = player.password;
        values.services = values.transits = "1";
        values.mainPause = "1";
        shell::SaveSettings(folder / (player.login + ".ini"), values,
                            *platform::CurrentUserProtector());
    }
    // The program itself, as a service runs it: one folder, no --settings.
    bot = std::make_unique<QProcess>();
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("TARMAQ_SIMULATOR_PORT", QString::number(program.game.Port()));
    env.insert("TARMAQ_TIME_SCALE", QString::number(E2eTimeScale));
    bot->setProcessEnvironment(env);
    bot->setProcessChannelMode(QProcess::MergedChannels);
    const QString folderText = QString::fromStdString(folder.string());
    bot->start(TARMAQ_BOT_EXE, {"--headless", "--start", "--accounts", folderText});
    ASSERT_TRUE(bot->waitForStarted(5000));

    // Each player's airport, as the game counted it.
    const auto figure = [&](const std::string& login, const char* name) {
        return QJsonDocument::fromJson(QByteArray::fromStdString(program.game.State()))
            .object()["players"]
            .toObject()[QString::fromStdString(login)]
            .toObject()[name]
            .toInt();
    };
    ASSERT_TRUE(WaitFor(
        [&] {
            return std::all_of(players.begin(), players.end(), [&](const Player& player) {
                return figure(player.login, "transits_sent") >= player.waiting;
            });
        },
        Within(200000)))
        << program.game.State();
    for (const auto& player : players) {
        SCOPED_TRACE(player.login);
        EXPECT_EQ(figure(player.login, "profit_collected"), player.ready);
        EXPECT_EQ(figure(player.login, "transits_accepted"), player.waiting);
        EXPECT_EQ(figure(player.login, "keys_found"), 2);
    }
    const auto sentLine = [](const std::string& login) {
        return QRegularExpression("^" + QString::fromStdString(login) +
                                      R"(: \d\d:\d\d:\d\d Отправляем самолеты\.\.\.$)",
                                  QRegularExpression::MultilineOption);
    };
    ASSERT_TRUE(WaitFor(
        [&] {
            return std::all_of(players.begin(), players.end(), [&](const Player& player) {
                return sentLine(player.login).match(QString::fromStdString(said)).hasMatch();
            });
        },
        10000))
        << said;
    // Every line is led by its account's name, then its time.
    const QRegularExpression lineForm(R"(^(alice|bob|pilot): \d\d:\d\d:\d\d \S)");
    for (const auto& line : QString::fromStdString(said).split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(lineForm.match(line).hasMatch()) << line.toStdString();
    for (const auto& player : players)
        EXPECT_EQ(said.find(player.password), std::string::npos) << "no password is printed";

    // A second start asks each account's program: one object each, with its name and file.
    QProcess asking;
    asking.setProcessEnvironment(env);
    asking.start(TARMAQ_BOT_EXE, {"--status", "--json", "--accounts", folderText});
    ASSERT_TRUE(asking.waitForFinished(20000));
    const QByteArray printed = asking.readAllStandardOutput();
    EXPECT_EQ(asking.exitCode(), 0) << printed.toStdString();
    const QJsonArray statuses = QJsonDocument::fromJson(printed).array();
    ASSERT_EQ(statuses.size(), 3) << printed.toStdString();
    for (std::size_t i = 0; i < players.size(); ++i) {
        const QJsonObject status = statuses[qsizetype(i)].toObject();
        const auto& login = players[i].login; // in the order of the folder's files
        SCOPED_TRACE(login);
        EXPECT_EQ(status["account"].toString().toStdString(), login) << printed.toStdString();
        EXPECT_EQ(status["settings"].toString().toStdString(),
                  (folder / (login + ".ini")).string());
        EXPECT_TRUE(status["running"].toBool()) << printed.toStdString();
        EXPECT_EQ(status["way"].toString(), "portal");
        EXPECT_EQ(status["keys"].toInt(), 2);
        EXPECT_GE(status["today"].toObject()["cycles"].toInteger(), 1);
    }

    ::kill(pid_t(bot->processId()), SIGTERM);
    ASSERT_TRUE(bot->waitForFinished(20000));
    Read();
    EXPECT_EQ(bot->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(bot->exitCode(), 0);
    for (const char* shared : {"journal.db", "bot.log", "pages"})
        EXPECT_FALSE(std::filesystem::exists(folder / shared)) << shared;
    for (const auto& player : players) {
        SCOPED_TRACE(player.login);
        const auto settingsFile = folder / (player.login + ".ini");
        EXPECT_FALSE(std::filesystem::exists(shell::SettingsFiles(settingsFile).Lock()));
        const std::string log = ReadFile(folder / (player.login + ".log"));
        EXPECT_NE(log.find("Настройки успешно загружены."), std::string::npos) << log;
        EXPECT_NE(log.find("status Отправляем самолеты..."), std::string::npos) << log;
        EXPECT_NE(log.find("Программа завершена: "), std::string::npos) << log;
        EXPECT_EQ(log.find(player.password), std::string::npos);
        const journal::Journal journal(shell::SettingsFiles(settingsFile).Journal(),
                                       journal::Journal::Mode::Read);
        EXPECT_EQ(journal.CycleCount(), std::int64_t(Occurrences(log, "Цикл начат"))) << log;
        std::vector<journal::CycleRow> rows;
        journal.ForEachCycle([&](const journal::CycleRow& row) { rows.push_back(row); });
        ASSERT_GE(rows.size(), 1u);
        // Its own airport's figures, and no other's.
        EXPECT_EQ(rows.front().firmsReady, player.ready);
        EXPECT_TRUE(rows.front().profitCollected);
        EXPECT_EQ(rows.front().aircraftAccepted, player.waiting);
        EXPECT_EQ(rows.front().keys, 2);
        EXPECT_TRUE(rows.front().sent);
    }
}

// Two accounts in one program from two --settings: the one whose login the portal refuses
// stops, and only it, while the other cycles on its own airport; SIGHUP makes each read its
// own file again; a second start's --stop and --status with one --settings reach that
// account alone, answered as a program with one account answers.
TEST_F(Headless, ARefusedLoginStopsItsOwnAccountOnlyAndEachIsReachedByItsFile) {
    ASSERT_TRUE(program.game.Start({"--time-scale", QString::number(E2eTimeScale), "--player",
                                    "alice:alice's own", "--player", "bob:bob & his"}));
    const auto alice = dir / "alice.ini", bob = dir / "bob.ini";
    for (const auto& [file, login, password] :
         {std::tuple{alice, "alice", "not hers"}, std::tuple{bob, "bob", "bob & his"}}) {
        program.game.Control(std::string("player=") + login + "&ready=3&waiting=4");
        shell::SettingsValues values;
        values.type = 1;
        values.login = login;
        values.pass = password;
        values.services = values.transits = "1";
        values.mainPause = "1";
        shell::SaveSettings(file, values, *platform::CurrentUserProtector());
    }
    settings = alice; // what Ask names
    StartHeadless({"--headless", "--start", "--settings", QString::fromStdString(bob.string())});
    const auto saidBy = [&](const char* account, const char* text) {
        return QRegularExpression("^" + QString(account) + R"(: \d\d:\d\d:\d\d )" +
                                      QRegularExpression::escape(text),
                                  QRegularExpression::MultilineOption)
            .match(QString::fromStdString(said))
            .hasMatch();
    };
    const char* refused = "Неверный логин или пароль. Бот остановлен.";
    const auto bobs = [&](const char* name) {
        return QJsonDocument::fromJson(QByteArray::fromStdString(program.game.State()))
            .object()["players"]
            .toObject()["bob"]
            .toObject()[name]
            .toInt();
    };
    ASSERT_TRUE(WaitFor([&] { return saidBy("alice", refused) && bobs("transits_sent") >= 4; },
                        Within(120000)))
        << program.game.State();
    ASSERT_TRUE(WaitFor([&] { return saidBy("bob", "Отправляем самолеты..."); }, 10000));
    EXPECT_FALSE(saidBy("bob", refused));
    EXPECT_EQ(bobs("profit_collected"), 3);
    EXPECT_EQ(JsonNumber(program.game.State(), "profit_collected"), 3) << "alice collected none";

    ::kill(pid_t(bot->processId()), SIGHUP);
    const char* reloaded = "Настройки перечитаны, они действуют со следующего цикла.";
    ASSERT_TRUE(
        WaitFor([&] { return saidBy("alice", reloaded) && saidBy("bob", reloaded); }, 10000));

    // Each account as a program with one would answer: one object, not a list.
    const auto [aliceCode, aliceStatus] = Ask({"--status", "--json"});
    EXPECT_EQ(aliceCode, 0) << aliceStatus;
    EXPECT_FALSE(Json(aliceStatus)["running"].toBool()) << aliceStatus;
    EXPECT_EQ(Json(aliceStatus)["no_next_cycle"].toString(), "login_refused") << aliceStatus;
    EXPECT_FALSE(Json(aliceStatus).contains("account")) << aliceStatus;
    settings = bob;
    const auto [bobCode, bobStatus] = Ask({"--status", "--json"});
    EXPECT_EQ(bobCode, 0) << bobStatus;
    EXPECT_TRUE(Json(bobStatus)["running"].toBool()) << bobStatus;
    // Alice stopped with her refused login; the --stop for bob stops him alone.
    const auto stopsOf = [&](const char* account) {
        return QString::fromStdString(said).count(
            QRegularExpression("^" + QString(account) + R"(: \d\d:\d\d:\d\d Бот остановлен\.)",
                               QRegularExpression::MultilineOption));
    };
    const auto aliceStops = stopsOf("alice");
    EXPECT_EQ(stopsOf("bob"), 0);
    EXPECT_EQ(Ask({"--stop"}).first, 0);
    ASSERT_TRUE(WaitFor([&] { return stopsOf("bob") == 1; }, 10000));
    QTest::qWait(1000);
    Read();
    EXPECT_EQ(stopsOf("alice"), aliceStops);

    ::kill(pid_t(bot->processId()), SIGTERM);
    ASSERT_TRUE(bot->waitForFinished(20000));
    Read();
    EXPECT_EQ(bot->exitCode(), 0);
    for (const auto& file : {alice, bob}) {
        const std::string log = ReadFile(shell::SettingsFiles(file).Log());
        EXPECT_NE(log.find("Программа завершена: "), std::string::npos) << log;
        EXPECT_EQ(log.find("bob & his"), std::string::npos);
        EXPECT_EQ(file == alice, log.find(refused) != std::string::npos) << log;
    }
}

// A folder of accounts where another copy already holds one file: no account begins, the
// file is named, the other copy goes on untouched. --status for the folder lists each, the
// one not running as such; an empty folder is said.
TEST_F(Headless, AFolderWithAFileAnotherCopyHoldsStartsNoAccount) {
    const auto folder = dir / "accounts";
    std::filesystem::create_directory(folder);
    const QString folderText = QString::fromStdString(folder.string());
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    // A start with no --settings: its exit code, and what it said on standard output and on
    // standard error.
    const auto run = [&](const QStringList& options) -> std::tuple<int, std::string, std::string> {
        QProcess started;
        started.setProcessEnvironment(env);
        started.start(TARMAQ_BOT_EXE, options);
        if (!started.waitForFinished(30000))
            return {-1, "did not end", ""};
        return {started.exitCode(), started.readAllStandardOutput().toStdString(),
                started.readAllStandardError().toStdString()};
    };
    const auto [emptyCode, emptyOut, empty] = run({"--headless", "--accounts", folderText});
    EXPECT_EQ(emptyCode, 1);
    EXPECT_NE(empty.find("нет ни одного файла настроек"), std::string::npos) << empty;

    for (const char* name : {"alice", "bob"}) {
        shell::SettingsValues values;
        values.type = 1;
        values.login = name;
        values.pass = Password;
        shell::SaveSettings(folder / (std::string(name) + ".ini"), values,
                            *platform::CurrentUserProtector());
    }
    settings = folder / "bob.ini";
    StartHeadless({"--headless"}); // bob's copy of its own, waiting for --start
    ASSERT_TRUE(WaitFor(
        [&] { return said.find("Настройки успешно загружены.") != std::string::npos; }, 20000));
    const std::string bobSaid = said;

    const auto [refusedCode, refusedOut, answer] =
        run({"--headless", "--start", "--accounts", folderText});
    EXPECT_EQ(refusedCode, 1) << answer;
    EXPECT_EQ(refusedOut, "") << "said as an error";
    EXPECT_NE(answer.find("Файл настроек \"" + (folder / "bob.ini").string() +
                          "\" уже занят другой запущенной копией Tarmaq Bot."),
              std::string::npos)
        << answer;
    EXPECT_EQ(answer.find("alice.ini"), std::string::npos) << "only the held file is named";
    EXPECT_EQ(answer.find("Загружаем настройки"), std::string::npos) << "no account began";
    EXPECT_FALSE(std::filesystem::exists(shell::SettingsFiles(folder / "alice.ini").Lock()));
    EXPECT_FALSE(std::filesystem::exists(shell::SettingsFiles(folder / "alice.ini").Log()));

    // Each account, as it stands: bob's copy answers, alice runs nowhere.
    const auto [plainCode, plain, plainErrors] = run({"--status", "--accounts", folderText});
    EXPECT_EQ(plainCode, 1) << plain;
    EXPECT_NE(plain.find("alice: Tarmaq Bot с файлом настроек \"" +
                         (folder / "alice.ini").string() + "\" не запущен.\n"),
              std::string::npos)
        << plain;
    EXPECT_NE(plain.find("bob: Бот остановлен, вход через портал.\n"), std::string::npos) << plain;
    const auto [jsonCode, json, jsonErrors] = run({"--status", "--json", "--accounts", folderText});
    EXPECT_EQ(jsonCode, 1) << json;
    const auto statuses = QJsonDocument::fromJson(QByteArray::fromStdString(json)).array();
    ASSERT_EQ(statuses.size(), 2) << json;
    EXPECT_EQ(statuses[0].toObject()["account"].toString(), "alice");
    EXPECT_FALSE(statuses[0].toObject()["program_running"].toBool());
    EXPECT_EQ(statuses[1].toObject()["account"].toString(), "bob");
    EXPECT_TRUE(statuses[1].toObject()["program_running"].toBool());

    Read();
    EXPECT_EQ(said, bobSaid) << "bob's copy was only asked how it stands";
    EXPECT_EQ(bot->state(), QProcess::Running);
    ::kill(pid_t(bot->processId()), SIGTERM);
    ASSERT_TRUE(bot->waitForFinished(20000));
    EXPECT_EQ(bot->exitCode(), 0);
}
