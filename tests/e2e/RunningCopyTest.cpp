// The program as a script drives it, while a copy runs on the settings file: what --set
// writes reaches that copy and is never lost at its next Start; --start says whether the
// Start went through; a SIGHUP takes only what a Start would; signals from the first moment
// on end the copy cleanly; root with the browser's sandbox on is told what to do; and the
// terminal gets the bot's own lines only.
#include "EndToEnd.h"

#include "Accounts.h"
#include "EarlyAnswers.h"
#include "IniFile.h"
#include "Protect.h"
#include "Settings.h"
#include "SettingsFiles.h"
#include "SingleInstance.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

using namespace tarmaq;
using namespace tarmaq::test;

namespace {

struct RunningCopy : ::testing::Test {
    TempDir dir;
    std::filesystem::path settings = dir / "settings.ini";
    InstalledProgram program;
    std::unique_ptr<QProcess> copy;
    std::string said; // what the copy printed

    void TearDown() override {
        if (copy && copy->state() != QProcess::NotRunning) {
            copy->kill();
            copy->waitForFinished(5000);
        }
        if (HasFailure())
            std::printf("the copy said:\n%s\nbot.log:\n%s\n", said.c_str(),
                        ReadFile(dir / "bot.log").c_str());
    }
    void Read() {
        if (copy)
            said += copy->readAll().toStdString();
    }
    bool WaitFor(const std::function<bool()>& done, int ms) {
        return QTest::qWaitFor(
            [&] {
                Read();
                return done();
            },
            ms);
    }
    bool Said(const std::string& text) { return said.find(text) != std::string::npos; }
    // The copy holds the settings file and answers a later start.
    bool Answers() {
        return WaitFor([&] { return Ask({"--status"}).first == 0; }, 30000);
    }
    // A later start with no display: its exit code and what it printed (both channels).
    std::pair<int, std::string> Ask(QStringList options, const QByteArray& input = {}) {
        auto asking = program.Start(settings, options, /* display */ false);
        if (!input.isNull()) {
            asking->write(input);
            asking->closeWriteChannel();
        }
        if (!asking->waitForFinished(20000))
            return {-1, "did not end"};
        return {asking->exitCode(), asking->readAll().toStdString()};
    }
    QJsonObject Status() {
        const auto [code, printed] = Ask({"--status", "--json"});
        const auto start = printed.find('{');
        if (code != 0 || start == std::string::npos)
            return {};
        return QJsonDocument::fromJson(QByteArray::fromStdString(printed.substr(start))).object();
    }
    bool LockOrSocketLeft() {
        const app::SingleInstance names(settings);
        return std::filesystem::exists(names.LockPath().toStdString()) ||
               std::filesystem::exists(names.SocketName().toStdString());
    }
    shell::SettingsValues Saved() {
        return shell::LoadSettings(settings, *platform::CurrentUserProtector());
    }
    void Save(const shell::SettingsValues& values) {
        shell::SaveSettings(settings, values, *platform::CurrentUserProtector());
    }
    static shell::SettingsValues Portal() {
        shell::SettingsValues values;
        values.type = 1;
        values.login = "pilot";
        values.pass = Password;
        values.services = values.transits = "1";
        return values;
    }
};

} // namespace

// A window and a headless copy alike: what --set and --set-password write while the copy runs
// is taken by it at once, and its next Start keeps it in the file.
TEST_F(RunningCopy, WhatIsSetWhileACopyRunsSurvivesItsNextStart) {
    ASSERT_TRUE(program.StartGame());
    struct Case {
        const char* name;
        QStringList options;
        bool display;
    } const cases[] = {
        {"window", {"--hidden"}, true},
        {"headless", {"--headless"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(settings);
        said.clear();
        Save(Portal());
        copy = program.Start(settings, c.options, c.display);
        ASSERT_TRUE(copy->waitForStarted(5000));
        ASSERT_TRUE(Answers());

        const auto [setCode, setSaid] = Ask({"--set", "Login=x", "--set", "MainPause=9"});
        EXPECT_EQ(setCode, 0) << setSaid;
        EXPECT_NE(setSaid.find("Login=x, MainPause=9. Запущенный бот взял новые значения."),
                  std::string::npos)
            << setSaid;
        const auto [passCode, passSaid] = Ask({"--set-password"}, "new secret\n");
        EXPECT_EQ(passCode, 0) << passSaid;
        EXPECT_NE(passSaid.find("Запущенный бот взял новые значения."), std::string::npos)
            << passSaid;
        EXPECT_EQ(passSaid.find("new secret"), std::string::npos);

        // The Start saves the settings first (a window: its controls) and then logs in.
        const auto [startCode, startSaid] = Ask({"--start"});
        EXPECT_EQ(startCode, 0) << startSaid;
        ASSERT_TRUE(WaitFor(
            [&] {
                return ReadFile(dir / "bot.log").find("Настройки успешно сохранены.") !=
                       std::string::npos;
            },
            30000));
        const auto saved = Saved();
        EXPECT_EQ(saved.login, "x");
        EXPECT_EQ(saved.mainPause, "9");
        EXPECT_EQ(saved.pass, "new secret");
        EXPECT_EQ(ReadFile(dir / "bot.log").find("new secret"), std::string::npos);
        Read();
        EXPECT_EQ(said.find("new secret"), std::string::npos);

        ::kill(pid_t(copy->processId()), SIGTERM);
        ASSERT_TRUE(copy->waitForFinished(20000));
        EXPECT_EQ(copy->exitCode(), 0);
        std::filesystem::remove(dir / "bot.log");
    }
}

// A Start that fails (the file cannot be saved on a full disk) is answered as failed, with
// its reason, and --status tells it as the last error with its time.
TEST_F(RunningCopy, AStartThatFailsIsAnsweredAsFailed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a full filesystem needs a small tmpfs, which only root mounts here";
    const auto disk = dir / "disk";
    std::filesystem::create_directory(disk);
    if (::mount("tarmaq-test", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "no tmpfs could be mounted: " << std::strerror(errno);
    struct Unmount {
        std::filesystem::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};
    settings = disk / "settings.ini";
    ASSERT_TRUE(program.StartGame());
    Save(Portal());
    copy = program.Start(settings, {"--headless"}, /* display */ false);
    ASSERT_TRUE(copy->waitForStarted(5000));
    ASSERT_TRUE(Answers());
    EXPECT_TRUE(Status()["last_error"].isNull());

    // The disk filled to its last byte.
    {
        std::FILE* filler = std::fopen((disk / "filler").c_str(), "wb");
        ASSERT_TRUE(filler);
        const std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
               std::fflush(filler) == 0) {
        }
        std::fclose(filler);
        filler = std::fopen((disk / "filler2").c_str(), "wb");
        while (filler && std::fputc('x', filler) != EOF && std::fflush(filler) == 0) {
        }
        if (filler)
            std::fclose(filler);
    }
    const auto [code, answer] = Ask({"--start"});
    EXPECT_NE(code, 0) << answer;
    EXPECT_GT(answer.size(), 1u) << "the reason is printed";
    const QJsonObject status = Status();
    EXPECT_FALSE(status["running"].toBool());
    const QJsonObject error = status["last_error"].toObject();
    EXPECT_FALSE(error["text"].toString().isEmpty())
        << QJsonDocument(status).toJson().toStdString();
    EXPECT_NE(answer.find(error["text"].toString().toStdString()), std::string::npos)
        << "the answer and --status say the same reason: " << answer;
    const auto at = QDateTime::fromString(error["time"].toString(), Qt::ISODate);
    EXPECT_LE(std::abs(at.secsTo(QDateTime::currentDateTime())), 60)
        << error["time"].toString().toStdString();
    const auto [plainCode, plain] = Ask({"--status"});
    EXPECT_EQ(plainCode, 0);
    EXPECT_NE(plain.find("Последняя ошибка (" + at.toString("dd.MM HH:mm").toStdString() + "): "),
              std::string::npos)
        << plain;

    // Room again: the same --start goes through.
    std::filesystem::remove(disk / "filler");
    std::filesystem::remove(disk / "filler2");
    const auto [againCode, again] = Ask({"--start"});
    EXPECT_EQ(againCode, 0) << again;
    EXPECT_TRUE(Status()["running"].toBool());
    ::kill(pid_t(copy->processId()), SIGTERM);
    ASSERT_TRUE(copy->waitForFinished(20000));
}

// A SIGHUP refuses what a headless Start refuses; the values in force stay.
TEST_F(RunningCopy, ASighupRefusesWhatAHeadlessStartRefuses) {
    struct Case {
        const char* name;
        std::function<void(RunningCopy&)> spoil;
        const char* said;
    } const cases[] = {
        {"the game's own site",
         [](RunningCopy& t) {
             auto values = t.Portal();
             values.type = 0;
             t.Save(values);
         },
         "Настройки не перечитаны: Без окна работает только вход через портал"},
        {"a password this user cannot open",
         [](RunningCopy& t) {
             platform::IniFile(t.settings)
                 .WriteString("Auth", "Pass",
                              std::string(platform::ProtectedMarker) +
                                  platform::Base64Encode(
                                      "sealed under a key that is not this user's, 48 bytes"));
         },
         "Настройки не перечитаны: Сохраненный пароль в файле не открывается"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        said.clear();
        Save(Portal());
        copy = program.Start(settings, {"--headless"}, /* display */ false);
        ASSERT_TRUE(copy->waitForStarted(5000));
        ASSERT_TRUE(Answers());
        c.spoil(*this);
        ::kill(pid_t(copy->processId()), SIGHUP);
        ASSERT_TRUE(WaitFor([&] { return Said(c.said); }, 10000));
        EXPECT_FALSE(Said("Настройки перечитаны"));
        const QJsonObject status = Status();
        EXPECT_EQ(status["way"].toString(), "portal") << "the values in force stay";
        EXPECT_TRUE(status["last_error"].toObject()["text"].toString().startsWith(
            "Настройки не перечитаны: "));
        EXPECT_EQ(copy->state(), QProcess::Running);
        ::kill(pid_t(copy->processId()), SIGTERM);
        ASSERT_TRUE(copy->waitForFinished(20000));
        EXPECT_EQ(copy->exitCode(), 0);
    }
}

// The accounts added in a window (its account list) are the window's: a later start on any
// of them reaches the copy that holds them all, and its --status, --start and --stop are that
// account's alone; the end of the copy is said in each account's log. A settings file of the
// folder the player did not add there is not the window's.
TEST_F(RunningCopy, EachAccountOfAWindowAnswersForItself) {
    ASSERT_TRUE(program.StartGame());
    const auto second = dir / "second.ini";
    const auto another = dir / "another.ini";
    Save(Portal());
    InstalledProgram::SaveSettings(second, "3");
    InstalledProgram::SaveSettings(another, "3");
    shell::ListAccounts(settings, {second});
    copy = program.Start(settings, {"--hidden"});
    ASSERT_TRUE(copy->waitForStarted(5000));
    ASSERT_TRUE(Answers());
    const auto ask = [&](const std::filesystem::path& file, QStringList options) {
        auto asking = program.Start(file, options, /* display */ options.contains("--start"));
        if (!asking->waitForFinished(20000))
            return std::pair<int, std::string>{-1, "did not end"};
        return std::pair<int, std::string>{asking->exitCode(), asking->readAll().toStdString()};
    };
    const auto statusOf = [&](const std::filesystem::path& file) {
        const auto [code, printed] = ask(file, {"--status", "--json"});
        const auto start = printed.find('{');
        if (code != 0 || start == std::string::npos)
            return QJsonObject();
        return QJsonDocument::fromJson(QByteArray::fromStdString(printed.substr(start))).object();
    };
    // The second account is the running copy's: it answers, from its window.
    auto status = statusOf(second);
    EXPECT_TRUE(status.value("window").toBool());
    EXPECT_FALSE(statusOf(another).value("program_running").toBool()) << "left to its own copy";
    EXPECT_FALSE(status.value("running").toBool());

    const auto [startCode, startSaid] = ask(second, {"--start"});
    EXPECT_EQ(startCode, 0) << startSaid;
    ASSERT_TRUE(WaitFor(
        [&] {
            return ReadFile(dir / "second.log").find("Настройки успешно сохранены.") !=
                   std::string::npos;
        },
        30000));
    EXPECT_TRUE(statusOf(second).value("running").toBool());
    EXPECT_FALSE(statusOf(settings).value("running").toBool()) << "the other account stays";
    EXPECT_EQ(ReadFile(dir / "bot.log").find("Настройки успешно сохранены."), std::string::npos);

    const auto [stopCode, stopSaid] = ask(second, {"--stop"});
    EXPECT_EQ(stopCode, 0) << stopSaid;
    ASSERT_TRUE(WaitFor([&] { return !statusOf(second).value("running").toBool(); }, 20000));

    ::kill(pid_t(copy->processId()), SIGTERM);
    ASSERT_TRUE(copy->waitForFinished(20000));
    EXPECT_EQ(copy->exitCode(), 0);
    for (const char* log : {"bot.log", "second.log"})
        EXPECT_NE(ReadFile(dir / log).find("Программа завершена"), std::string::npos) << log;
    EXPECT_FALSE(LockOrSocketLeft());
    const app::SingleInstance secondNames(second);
    EXPECT_FALSE(std::filesystem::exists(secondNames.LockPath().toStdString()));
}

// A signal at any moment of a headless copy's life ends it as a clean end does (SIGHUP: a
// reload, and the copy stays up): exit 0, nothing left behind.
TEST_F(RunningCopy, SignalsFromTheFirstMomentOn) {
    Save(Portal());
    struct Moment {
        const char* name;
        std::function<bool(RunningCopy&)> reached;
    } const moments[] = {
        // The lock is taken; the engine and the bot are still being made.
        {"while it starts",
         [](RunningCopy& t) {
             const auto lock = app::SingleInstance(t.settings).LockPath().toStdString();
             for (int i = 0; i < 20000; ++i, ::usleep(1000))
                 if (std::filesystem::exists(lock))
                     return true;
             return false;
         }},
        {"once it answers", [](RunningCopy& t) { return t.Answers(); }},
    };
    for (const auto& moment : moments) {
        for (const int signal : {SIGHUP, SIGTERM, SIGINT}) {
            SCOPED_TRACE(std::string(moment.name) + ", signal " + std::to_string(signal));
            said.clear();
            copy = program.Start(settings, {"--headless"}, /* display */ false);
            ASSERT_TRUE(copy->waitForStarted(5000));
            ASSERT_TRUE(moment.reached(*this));
            ::kill(pid_t(copy->processId()), signal);
            if (signal == SIGHUP) {
                ASSERT_TRUE(WaitFor([&] { return Said("Настройки перечитаны"); }, 20000));
                EXPECT_EQ(copy->state(), QProcess::Running);
                ::kill(pid_t(copy->processId()), SIGTERM);
            }
            ASSERT_TRUE(copy->waitForFinished(20000));
            EXPECT_EQ(copy->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(copy->exitCode(), 0);
            EXPECT_FALSE(LockOrSocketLeft());
        }
    }
}

// A start that only answers ends at the first Ctrl+C or SIGTERM, whenever it comes: here
// --set-password waiting for its line.
TEST_F(RunningCopy, AStartThatOnlyAnswersEndsAtTheFirstSignal) {
    Save(Portal());
    const auto before = ReadFile(settings);
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        auto asking = program.Start(settings, {"--set-password"}, /* display */ false);
        ASSERT_TRUE(asking->waitForStarted(5000));
        QTest::qWait(300); // waiting for the password on its standard input, left open
        ::kill(pid_t(asking->processId()), signal);
        ASSERT_TRUE(asking->waitForFinished(5000)) << "still waiting after the signal";
        EXPECT_EQ(asking->exitStatus(), QProcess::CrashExit) << "ended by the signal";
        EXPECT_EQ(ReadFile(settings), before);
    }
}

// Root with the browser's sandbox on: said in Russian with what to do, exit 3 (which the
// units do not restart), nothing left behind; with the sandbox off either way, it runs.
TEST_F(RunningCopy, RootWithTheSandboxOnIsToldWhatToDo) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root meets the browser's refusal";
    Save(Portal());
    struct Case {
        const char* name;
        QStringList options;
        QString flags;
        bool runs;
    } const cases[] = {
        {"sandbox on", {"--headless"}, "", false},
        {"--no-sandbox in the engine's flags", {"--headless"}, "--no-sandbox", true},
        // The engine's helper processes never see it there, and refuse all the same.
        {"--no-sandbox after --webEngineArgs",
         {"--headless", "--webEngineArgs", "--no-sandbox"},
         "",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        copy =
            program.Start(settings, c.options, /* display */ false, [&](QProcessEnvironment& env) {
                env.remove("QTWEBENGINE_DISABLE_SANDBOX");
                env.insert("QTWEBENGINE_CHROMIUM_FLAGS", c.flags);
            });
        ASSERT_TRUE(copy->waitForStarted(5000));
        if (c.runs) {
            ASSERT_TRUE(Answers());
            ::kill(pid_t(copy->processId()), SIGTERM);
            ASSERT_TRUE(copy->waitForFinished(20000));
            EXPECT_EQ(copy->exitCode(), 0);
        } else {
            ASSERT_TRUE(copy->waitForFinished(20000));
            const auto printed = QString::fromUtf8(copy->readAll());
            EXPECT_EQ(copy->exitCode(), app::BrowserCannotRunExitCode);
            EXPECT_TRUE(printed.contains("от имени root") &&
                        printed.contains("QTWEBENGINE_DISABLE_SANDBOX=1"))
                << printed.toStdString();
            EXPECT_FALSE(
                printed.contains(QRegularExpression("[A-Za-z]{3,} [A-Za-z]{3,} [A-Za-z]{3,}")))
                << "no English sentence: " << printed.toStdString();
        }
        EXPECT_FALSE(LockOrSocketLeft());
    }
}

// Without XDG_RUNTIME_DIR, a headless copy through a whole cycle and the later starts that
// ask it print the bot's own lines only: every line of the copy's a time and a text.
TEST_F(RunningCopy, TheTerminalGetsTheBotsOwnLinesOnly) {
    ASSERT_TRUE(program.StartGame());
    program.game.Control("ready=6&waiting=7&awards=101");
    InstalledProgram::SaveSettings(settings);
    const auto noRuntimeDir = [](QProcessEnvironment& env) { env.remove("XDG_RUNTIME_DIR"); };
    copy = program.Start(settings, {"--headless", "--start"}, /* display */ false, noRuntimeDir);
    ASSERT_TRUE(copy->waitForStarted(5000));
    ASSERT_TRUE(WaitFor([&] { return JsonNumber(program.game.State(), "transits_sent") >= 7; },
                        Within(120000)))
        << program.game.State();
    for (const QStringList& asked :
         {QStringList{"--status"}, QStringList{"--set", "MainPause=2"}}) {
        auto later = program.Start(settings, asked, /* display */ false, noRuntimeDir);
        ASSERT_TRUE(later->waitForFinished(20000));
        const auto printed = QString::fromUtf8(later->readAll());
        EXPECT_EQ(later->exitCode(), 0) << printed.toStdString();
        EXPECT_FALSE(printed.contains("QStandardPaths") || printed.contains("qt."))
            << printed.toStdString();
    }
    ::kill(pid_t(copy->processId()), SIGTERM);
    ASSERT_TRUE(copy->waitForFinished(20000));
    Read();
    const QRegularExpression ownLine("^\\d\\d:\\d\\d:\\d\\d \\S");
    for (const QString& line : QString::fromStdString(said).split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(ownLine.match(line).hasMatch()) << line.toStdString();
}
