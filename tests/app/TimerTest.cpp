#include "Timer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using tarmaq::app::Timer;

TEST(Timer, IntervalZeroNeverTicksAlthoughOn) {
    Timer timer(0);
    QSignalSpy ticks(&timer, &Timer::Tick);
    timer.SetEnabled(true);
    EXPECT_TRUE(timer.Enabled());
    EXPECT_FALSE(timer.Ticking());
    QTest::qWait(50);
    EXPECT_EQ(ticks.count(), 0);
}

TEST(Timer, SwitchingOnARunningTimerDoesNotRestartIt) {
    Timer timer(60000);
    timer.SetEnabled(true);
    QTest::qWait(300);
    const int before = timer.RemainingMs();
    timer.SetEnabled(true);
    EXPECT_LE(timer.RemainingMs(), before);
    EXPECT_LT(timer.RemainingMs(), 59800);
    // A new interval restarts it, as the original toolkit's timer did.
    timer.SetInterval(50000);
    EXPECT_GT(timer.RemainingMs(), 49000);
    timer.SetEnabled(false);
    EXPECT_FALSE(timer.Ticking());
}

TEST(Timer, TicksWhenOnAndStopsWhenOff) {
    Timer timer(20);
    QSignalSpy ticks(&timer, &Timer::Tick);
    timer.SetEnabled(true);
    EXPECT_TRUE(ticks.wait(2000));
    timer.SetEnabled(false);
    const int count = ticks.count();
    QTest::qWait(80);
    EXPECT_EQ(ticks.count(), count);
}

TEST(Timer, IntervalBeyondTheSystemTimerIsCutToItsMaximum) {
    Timer timer(0);
    QSignalSpy ticks(&timer, &Timer::Tick);
    timer.SetInterval(4294907296u); // what a pause of -2 minutes computes to
    timer.SetEnabled(true);
    EXPECT_EQ(timer.Interval(), 4294907296u);
    EXPECT_TRUE(timer.Ticking());
    EXPECT_FALSE(ticks.wait(200)) << "a huge interval must not tick at once";
}

// Time compressed: the period runs that many times faster, and the interval and the time to
// the next tick are still said in the period's own milliseconds.
TEST(Timer, AScaledTimerRunsFasterAndKeepsItsPeriod) {
    Timer timer(60000);
    timer.SetTimeScale(600); // 100 ms on the system timer
    timer.SetEnabled(true);
    EXPECT_EQ(timer.Interval(), 60000u);
    EXPECT_LE(timer.RemainingMs(), 60000);
    EXPECT_GT(timer.RemainingMs(), 40000);
    QSignalSpy ticks(&timer, &Timer::Tick);
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(ticks.wait(2000));
    EXPECT_LT(took.elapsed(), 1000);
    // Back on the real clock: the period starts again, whole.
    timer.SetTimeScale(1);
    EXPECT_GT(timer.RemainingMs(), 59000);
    EXPECT_FALSE(ticks.wait(300));
}
