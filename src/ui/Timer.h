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

    Timer(double interval, bool repeats, Block block);

private:
    double interval_;
    bool repeats_;
    Block block_;
    bool valid_ = true;
    std::unique_ptr<QTimer> timer_;
};

}  // namespace ui
