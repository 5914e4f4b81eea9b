// The session's time: the periods it runs (the main, transit and retry periods and the settle
// waits) compressed together by its environment's time scale, and the time of day taken from
// its environment's clock (the working hours, when the next cycle comes, the journal's times,
// the page copies' names). Scale 1 and the computer's clock are the program as installed.
#include "BotSession.h"
#include "FakeBridge.h"
#include "Protect.h"
#include "Registry.h"
#include "Settings.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace tarmaq;
using namespace tarmaq::test;

namespace {

struct SessionTime : ::testing::Test {
    TempDir dir;
    platform::SodiumProtector protector{dir / "keys" / "password.key", "machine"};
    platform::MemoryHive hive;
    FakeBridge bridge;
    bot::HeldSettings settings;
    std::unique_ptr<app::BotSession> session;

    SessionTime() {
        hive.AddKey(u"S-1-5-18");
        hive.SetCurrentUser(u"S-1-5-18");
    }
    ~SessionTime() override { session.reset(); }

    app::BotSession& Make(int scale, std::function<QDateTime()> clock = {}) {
        app::SessionEnvironment environment{
            dir / "settings.ini", &protector, &hive, app::SiteAddresses::FromBuild(), {},
            std::move(clock),     scale};
        session = std::make_unique<app::BotSession>(std::move(environment), bridge, settings);
        return *session;
    }
    // The portal way, a pause of 1 minute: a main period of 2 minutes.
    void Start(bot::WorkHours hours = {}) {
        shell::SettingsValues values;
        values.type = 1;
        values.login = "pilot";
        values.pass = "secret";
        values.mainPause = "1";
        auto bot = shell::BotSettingsOf(values);
        bot.hours = hours;
        settings.Set(bot);
        session->Start(values);
    }
};

// 18 December 2026, 14:00:30 local time.
QDateTime Afternoon() {
    return QDateTime(QDate(2026, 12, 18), QTime(14, 0, 30));
}

} // namespace

// The periods hold what the bot asked for; they run as many times faster as the scale says.
TEST_F(SessionTime, ThePeriodsRunCompressedByTheScaleAndKeepTheirLengths) {
    struct Case {
        int scale;
        int retryRuns; // the 5 s retry pause, as the system timer runs it
        bool ticksWithinASecond;
    } const cases[] = {{1, 5000, false}, {400, 12, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        app::BotSession& bot = Make(c.scale);
        Start();
        EXPECT_EQ(bot.MainTimer().Interval(), 120000u);
        EXPECT_EQ(bot.TransitTimer().Interval(), 40000u);
        // Time to the next tick in the period's own milliseconds, whatever the scale.
        EXPECT_LE(bot.MainTimer().RemainingMs(), 120000);
        EXPECT_GT(bot.MainTimer().RemainingMs(), 110000);

        bot.Host().SetRetryTimer(5000);
        EXPECT_EQ(bot.RetryTimer().interval(), c.retryRuns);
        bot.Host().SetRetryTimer(0);

        QSignalSpy mainTicks(&bot.MainTimer(), &app::Timer::Tick);
        QSignalSpy transitTicks(&bot.TransitTimer(), &app::Timer::Tick);
        bot.Host().SetTransitTimerEnabled(true);
        QTest::qWait(1000);
        // 300 ms for the main period and 100 ms for the transit wait at 400 times.
        EXPECT_EQ(mainTicks.count() > 0, c.ticksWithinASecond) << mainTicks.count();
        EXPECT_EQ(transitTicks.count() > 0, c.ticksWithinASecond) << transitTicks.count();
        bot.Stop(tarmaq::notify::StopBy::LaterStart);
    }
}

TEST_F(SessionTime, ASettleWaitIsCompressedByTheScale) {
    struct Case {
        int scale;
        int fromMs, toMs; // what the 800 ms wait takes
    } const cases[] = {{1, 790, 1500}, {40, 15, 400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        app::BotSession& bot = Make(c.scale);
        QElapsedTimer took;
        took.start();
        qint64 tookMs = -1;
        bot.Host().Wait(800, [&] { tookMs = took.elapsed(); });
        // The wait answers later, through the event loop; the test's own loop waits for it.
        while (tookMs < 0 && took.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_GE(tookMs, c.fromMs);
        EXPECT_LE(tookMs, c.toMs);
    }
}

// When the next cycle comes is said on the session's clock, in the bot's own time.
TEST_F(SessionTime, TheNextCycleIsSaidOnTheSessionsClock) {
    for (int scale : {1, 100}) {
        SCOPED_TRACE(scale);
        app::BotSession& bot = Make(scale, Afternoon);
        EXPECT_EQ(bot.NextCycleText(), QString()) << "stopped";
        Start();
        // 14:00:30 and the main period of two minutes: 14:02:30, less what has run of it.
        EXPECT_EQ(bot.NextCycleText(), "Следующий цикл в 14:02");
        EXPECT_EQ(bot.NextCycleClock(), "14:02");
        bot.Stop(tarmaq::notify::StopBy::LaterStart);
    }
}

// The working hours are the session clock's: the main tick at 14:00 is outside 08:00-12:00
// and inside 13:00-15:00, whatever the computer's clock says.
TEST_F(SessionTime, TheWorkingHoursAreReadOnTheSessionsClock) {
    struct Case {
        int from, to;
        bool outside;
        const char* said;
    } const cases[] = {
        {8 * 60, 12 * 60, true, "Вне рабочего времени, продолжим в 08:00"},
        {13 * 60, 15 * 60, false, "Следующий цикл в "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        app::BotSession& bot = Make(1000, Afternoon);
        Start(bot::WorkHours{true, c.from, c.to});
        QSignalSpy ticks(&bot.MainTimer(), &app::Timer::Tick);
        ASSERT_TRUE(ticks.wait(2000)) << "the main period, compressed to 120 ms";
        QTest::qWait(10); // the tick's handler has run
        EXPECT_EQ(bot.OutsideHours(), c.outside);
        EXPECT_TRUE(bot.NextCycleText().startsWith(QString::fromUtf8(c.said)))
            << bot.NextCycleText().toStdString();
        bot.Stop(tarmaq::notify::StopBy::LaterStart);
    }
}

// The journal's times and the page copies' names come from the session's clock.
TEST_F(SessionTime, TheJournalAndThePageCopiesGoByTheSessionsClock) {
    app::BotSession& bot = Make(1, Afternoon);
    bot.KeepJournal();
    ASSERT_TRUE(bot.Journal() && bot.Journal()->Open());
    Start();
    ASSERT_TRUE(bot.Journal()->Current());
    EXPECT_EQ(bot.Journal()->Current()->started, Afternoon().toSecsSinceEpoch());

    const std::u16string copy = bot.Host().KeepPageCopy(u"/runways", u"<html></html>");
    EXPECT_EQ(text::Utf16ToUtf8(copy).rfind("2026-12-18_14-00-30_", 0), 0u)
        << text::Utf16ToUtf8(copy);
    bot.Stop(tarmaq::notify::StopBy::LaterStart);
}
