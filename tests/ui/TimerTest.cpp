/*
 * Checks Timer scheduling on the main loop. scheduledTimer returns a shared_ptr, but the loop
 * keeps scheduled timers alive. Repeating timers fire until invalidated, one-shots end themselves,
 * and scheduledCount tracks live schedules. In manual clock mode nothing fires in real time;
 * advanceManualClock fires every due timer in due order, with now() reading each one's due time,
 * including timers made or invalidated by blocks within the same step.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include "UiTestSupport.h"
#include "ui/Timer.h"
#include "support/TestEnv.h"

TEST(Timer, RepeatingTimerFiresOnTheMainLoopUntilInvalidated) {
    uitest::app();
    int ticks = 0;
    std::thread::id firedOn;
    // Interval in seconds, 0.02, repeating.
    auto timer = ui::Timer::scheduledTimer(0.02, true, [&](ui::Timer&) {
        ++ticks;
        firedOn = std::this_thread::get_id();
    });
    EXPECT_EQ(ui::Timer::scheduledCount(), 1);
    EXPECT_EQ(ticks, 0);  // never inside the call
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, testsupport::kGenerousWaitMs));
    // Fires on the test's own thread, the one running the loop.
    EXPECT_TRUE(firedOn == std::this_thread::get_id());
    timer->invalidate();
    const int seen = ticks;
    // Waits four intervals after invalidate to show no further tick.
    QTest::qWait(80);
    EXPECT_EQ(ticks, seen);
    EXPECT_EQ(ui::Timer::scheduledCount(), 0);
}

TEST(Timer, TheLoopKeepsAScheduledTimerAliveAndAOneShotEndsItself) {
    uitest::app();
    int repeating = 0;
    int once = 0;
    {
        // Nobody keeps these pointers, like a page that schedules and forgets its timer.
        ui::Timer::scheduledTimer(0.01, true, [&](ui::Timer&) { ++repeating; });
        ui::Timer::scheduledTimer(0.01, false, [&](ui::Timer&) { ++once; });
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return repeating >= 3; }, testsupport::kGenerousWaitMs));
    EXPECT_EQ(once, 1);
    // Only the repeating timer stays counted; the one-shot fired once and removed itself.
    EXPECT_EQ(ui::Timer::scheduledCount(), 1);
}

TEST(TimerManualClock, AdvancingFiresEveryDueTimerInDueOrder) {
    uitest::app();
    std::vector<std::pair<std::string, double>> fired;
    // Scheduled before the switch: moves onto the manual clock too.
    auto early = ui::Timer::scheduledTimer(0.25, true, [&](ui::Timer&) { fired.push_back({"a", ui::Timer::now()}); });
    ui::Timer::useManualClock();
    const double start = ui::Timer::now();
    auto b = ui::Timer::scheduledTimer(0.5, true, [&](ui::Timer&) { fired.push_back({"b", ui::Timer::now()}); });
    ui::Timer::scheduledTimer(1.1, false, [&](ui::Timer&) { fired.push_back({"c", ui::Timer::now()}); });

    QTest::qWait(100);  // real time passes: nothing fires by itself
    EXPECT_TRUE(fired.empty());
    ui::Timer::advanceManualClock(0);
    EXPECT_TRUE(fired.empty());

    ui::Timer::advanceManualClock(1.2);
    const std::vector<std::pair<std::string, double>> expected{
        {"a", 0.25}, {"a", 0.5}, {"b", 0.5}, {"a", 0.75}, {"a", 1.0}, {"b", 1.0}, {"c", 1.1}};
    ASSERT_EQ(fired.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(fired[i].first, expected[i].first) << i;
        EXPECT_NEAR(fired[i].second - start, expected[i].second, 1e-6) << i;  // the clock reads the due time
    }
    EXPECT_NEAR(ui::Timer::now() - start, 1.2, 1e-6);
    EXPECT_EQ(ui::Timer::scheduledCount(), 2);  // the one-shot has gone

    // A long step fires a repeating timer as often as it falls due.
    fired.clear();
    early->invalidate();
    // With a gone, b is next due at 1.5 and fires at 1.5, 2.0, up to 11.0 in the step to 11.2:
    // (11.0 - 1.5) / 0.5 + 1 = 20.
    ui::Timer::advanceManualClock(10.0);
    EXPECT_EQ(fired.size(), 20u);
    b->invalidate();
    EXPECT_EQ(ui::Timer::scheduledCount(), 0);
}

TEST(TimerManualClock, TimersMadeOrEndedByABlockTakeEffectWithinTheSameStep) {
    uitest::app();
    ui::Timer::useManualClock();
    std::vector<std::string> fired;
    std::shared_ptr<ui::Timer> victim;
    ui::Timer::scheduledTimer(0.5, false, [&](ui::Timer&) {
        fired.push_back("first");
        victim->invalidate();
        ui::Timer::scheduledTimer(0.25, false, [&](ui::Timer&) { fired.push_back("made by first"); });
    });
    victim = ui::Timer::scheduledTimer(0.6, true, [&](ui::Timer&) { fired.push_back("victim"); });
    ui::Timer::scheduledTimer(0.7, true, [&](ui::Timer& self) {
        fired.push_back("self-ending");
        self.invalidate();
    });
    // first fires at 0.5, invalidating victim before its 0.6 due time and scheduling a one-shot
    // due 0.75; self-ending fires at 0.7 and ends itself, then the new one fires in the same step.
    ui::Timer::advanceManualClock(2.0);
    EXPECT_EQ(fired, (std::vector<std::string>{"first", "self-ending", "made by first"}));
    EXPECT_EQ(ui::Timer::scheduledCount(), 0);
}
