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
    auto timer = ui::Timer::scheduledTimer(0.02, true, [&](ui::Timer&) {
        ++ticks;
        firedOn = std::this_thread::get_id();
    });
    EXPECT_EQ(ui::Timer::scheduledCount(), 1);
    EXPECT_EQ(ticks, 0);  // never inside the call
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, testsupport::kGenerousWaitMs));
    EXPECT_TRUE(firedOn == std::this_thread::get_id());
    timer->invalidate();
    const int seen = ticks;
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
    EXPECT_EQ(ui::Timer::scheduledCount(), 1);
}
