#pragma once
// Timers on the main loop. A scheduled timer is kept alive by the loop until invalidated (a
// one-shot timer invalidates itself after firing).
#include <functional>
#include <memory>

class QTimer;

namespace ui {

class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;

    // First fires `interval` seconds from now, then every `interval` seconds when repeating.
    // Main thread only, like every view.
    static std::shared_ptr<Timer> scheduledTimer(double interval, bool repeats, Block block);
    ~Timer();

    void invalidate();
    bool isValid() const { return valid_; }
    double timeInterval() const { return interval_; }
    bool repeats() const { return repeats_; }
    // Runs the block now, outside the schedule; a one-shot timer is then invalidated.
    void fire();

    // Timers scheduled and not invalidated (for idle checks).
    static int scheduledCount();

    // For tests: from now on timers run on a clock that only moves when told, and never fire by
    // themselves (timers already scheduled move onto it).
    static void useManualClock();
    // Moves the manual clock on, firing every timer that falls due on the way, in due order
    // (scheduling order among equals), a repeating one as many times as it falls due.
    static void advanceManualClock(double seconds);
    // Seconds since the Unix epoch on the timers' clock: the system clock, or the manual clock
    // once it is used (starting from the system time of that moment).
    static double now();

    Timer(double interval, bool repeats, Block block);

private:
    double interval_;
    bool repeats_;
    Block block_;
    bool valid_ = true;
    std::unique_ptr<QTimer> timer_;
    // On the manual clock: when it fires next, and its place among timers due at once.
    double due_ = 0;
    unsigned long long sequence_ = 0;
};

}  // namespace ui
