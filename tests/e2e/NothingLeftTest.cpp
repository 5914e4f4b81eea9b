// Every accepted aircraft leaves: a landing slower than the transit wait, chains an
// earlier run left on the runways, and a program ended from outside in the middle of a
// cycle. The window, the browser and the simulator are the real ones, the timer periods
// the real ones compressed.
#include "EndToEnd.h"

#include "Settings.h"

#include <QProcess>

#include <csignal>

using namespace tarmaq;
using namespace tarmaq::test;

namespace {

struct NothingLeft : EndToEnd {};

} // namespace

TEST_F(NothingLeft, ALandingSlowerThanTheTransitWaitIsSentInTheSameCycle) {
    sim.Control("landing_s=55");
    StartBot(1, /* pause */ 2);
    ASSERT_TRUE(WaitForFigure("transits_sent", 7, Within(170000))) << sim.State();
    const auto state = sim.State();
    EXPECT_EQ(JsonNumber(state, "transits_accepted"), 7);
    EXPECT_EQ(JsonNumber(state, "keys_found"), 2);
    EXPECT_EQ(Occurrences(state, "/runways?action=reward"), 1u);
    EXPECT_EQ(form->Session().MainTimer().Interval(), 180000u);
    EXPECT_NE(Log().find("status Награды еще нет, смотрим снова через 20 с (1 из 3)"),
              std::string::npos);
}

TEST_F(NothingLeft, AChainLeftAtEachStepIsFinishedInTheFirstCycle) {
    // Nothing new to do: only what earlier chains left, one step each round. The first
    // round is the cycle after the way in, the others the main tick's.
    sim.Control("ready=0&waiting=0&awards=1&left_landed=2");
    StartBot(1, /* pause */ 5);
    long sent = 2;
    ASSERT_TRUE(WaitForFigure("transits_sent", sent, Within(60000))) << sim.State();
    EXPECT_EQ(JsonNumber(sim.State(), "keys_found"), 1) << "the awards taken, the key counted";
    for (const char* step : {"left_rewarded", "left_fueled", "left_boarded"}) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Status() == "5 транзита(ов) еще не доступны..."; },
                                    Within(30000)))
            << "the cycle went on after the chain: " << Status().toStdString();
        sim.Control(std::string(step) + "=3");
        emit form->Session().MainTimer().Tick();
        sent += 3;
        ASSERT_TRUE(WaitForFigure("transits_sent", sent, Within(60000))) << sim.State();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return Status() == "5 транзита(ов) еще не доступны..."; },
                                Within(30000)));
    const auto state = sim.State();
    EXPECT_EQ(JsonNumber(state, "transits_accepted"), JsonNumber(state, "transits_sent"));
    EXPECT_EQ(Occurrences(state, "/service?action=profit"), 0u) << "no profit to collect";
    EXPECT_EQ(form->StatusPanel(1).text(), "Найдено ключей: 1");
}

// The program as it is installed, started with --start, ended by SIGTERM in the middle of
// a cycle.
TEST_F(NothingLeft, SigtermDuringACycleEndsTheProgramCleanly) {
    InstalledProgram program;
    ASSERT_TRUE(program.StartGame());
    InstalledProgram::SaveSettings(settings);
    program.game.Control("ready=6&waiting=7");
    const auto bot = program.Start(settings, {"--start"});
    ASSERT_TRUE(bot->waitForStarted(5000));
    // Inside the cycle: the dispatcher has been asked for the first time.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return program.game.State().find("/dispatcher") != std::string::npos; },
        Within(60000)))
        << program.game.State() << bot->readAll().toStdString();
    ::kill(pid_t(bot->processId()), SIGTERM);
    ASSERT_TRUE(bot->waitForFinished(20000));
    EXPECT_EQ(bot->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(bot->exitCode(), 0) << bot->readAll().toStdString();
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.ini.lock"));
    const auto log = Log();
    EXPECT_NE(log.find("note Программа завершена: SIGTERM"), std::string::npos) << log;
    EXPECT_NE(log.find("status Бот остановлен."), std::string::npos);
    // Nothing of the bot's after the stop.
    const auto requests = program.Requests();
    QTest::qWait(3000);
    EXPECT_EQ(program.Requests(), requests);
}

// Scripts and schedulers steer the running program through a second start.
TEST_F(NothingLeft, StartedWithTheComputerAndSteeredByASecondStart) {
    InstalledProgram program;
    ASSERT_TRUE(program.StartGame());
    EXPECT_EQ(program.Ask(settings, "--show").first, 1) << "nothing runs yet";
    InstalledProgram::SaveSettings(settings);
    program.game.Control("ready=6&waiting=7&landing_s=0");
    const auto bot = program.Start(settings, {"--start", "--hidden"});
    ASSERT_TRUE(bot->waitForStarted(5000));
    // A whole cycle with no click.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return JsonNumber(program.game.State(), "transits_sent") >= 7; }, Within(100000)))
        << program.game.State() << bot->readAll().toStdString();

    // The next chain is stopped during its transit wait: no reward is asked for after it.
    program.game.Control("waiting=3");
    const auto accepted = [&] {
        return Occurrences(program.game.State(), "/dispatcher?action=allow");
    };
    const auto acceptsBefore = accepted();
    ASSERT_EQ(program.Ask(settings, "--show").first, 0);
    // The main tick comes within two minutes; stop once it has accepted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return accepted() > acceptsBefore; }, Within(150000)))
        << program.game.State();
    const auto [stopCode, stopSaid] = program.Ask(settings, "--stop");
    EXPECT_EQ(stopCode, 0) << stopSaid;
    const auto requests = program.Requests();
    QTest::qWait(Compressed(45000) + 2000); // past the transit wait and the page after it
    EXPECT_EQ(program.Requests(), requests) << program.game.State();
    EXPECT_NE(Log().find("status Бот остановлен."), std::string::npos);

    // Started again: the way in from the portal's login page.
    const auto logins = Occurrences(program.game.State(), "/registration/?r=reg/loginform");
    EXPECT_EQ(program.Ask(settings, "--start").first, 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Occurrences(program.game.State(), "/registration/?r=reg/loginform") > logins;
        },
        20000));
    // The aircraft the stop cut off are sent by the cycle after the way in.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return JsonNumber(program.game.State(), "transits_sent") >= 10; }, Within(60000)))
        << program.game.State();
    ::kill(pid_t(bot->processId()), SIGTERM);
    ASSERT_TRUE(bot->waitForFinished(20000));
    EXPECT_EQ(bot->exitCode(), 0);
    EXPECT_EQ(program.Ask(settings, "--stop").first, 1) << "nothing runs any more";
}
