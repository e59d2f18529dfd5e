/*
 * Keeps scheduled timers alive in a static list and fires them either from one QTimer each or,
 * once useManualClock has been called, only from advanceManualClock. A timer stays in the list
 * from scheduledTimer until invalidate removes it; the QTimer callback holds only a weak pointer,
 * so it never keeps a timer alive. On the manual clock every timer carries a due time and a
 * sequence number, and advancing repeatedly picks the earliest due one, breaking ties by sequence.
 */
#include "ui/Timer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <QTimer>

namespace ui {
namespace {
std::vector<std::shared_ptr<Timer>>& runLoop() {
    static std::vector<std::shared_ptr<Timer>> timers;
    return timers;
}

struct ManualClock {
    bool used = false;
    double now = 0;
    // Counts timers placed on the manual clock, giving each a rising sequence number.
    unsigned long long scheduled = 0;
};

ManualClock& manualClock() {
    static ManualClock clock;
    return clock;
}

double systemNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A repeating timer needs some interval, or it would fall due for ever at one instant.
double step(double interval) { return interval > 0 ? interval : 0.0001; }

// Due times are sums of intervals; a rounding difference must not make a timer miss its turn.
constexpr double kSlack = 1e-9;
}  // namespace

Timer::Timer(double interval, bool repeats, Block block)
    : interval_(interval), repeats_(repeats), block_(std::move(block)) {}

Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, bool repeats, Block block) {
    auto timer = std::make_shared<Timer>(interval, repeats, std::move(block));
    if (ManualClock& clock = manualClock(); clock.used) {
        // On the manual clock no QTimer is made; the timer only falls due.
        timer->due_ = clock.now + step(interval);
        timer->sequence_ = ++clock.scheduled;
        runLoop().push_back(timer);
        return timer;
    }
    timer->timer_ = std::make_unique<QTimer>();
    timer->timer_->setTimerType(Qt::PreciseTimer);
    // Seconds become rounded milliseconds and negatives become 0: 1.5 s gives 1500, 0.0004 s gives
    // 0.
    timer->timer_->setInterval(std::max(0, static_cast<int>(std::lround(interval * 1000.0))));
    timer->timer_->setSingleShot(!repeats);
    std::weak_ptr<Timer> weak = timer;
    QObject::connect(timer->timer_.get(), &QTimer::timeout, [weak] {
        if (auto t = weak.lock()) t->fire();
    });
    timer->timer_->start();
    runLoop().push_back(timer);
    return timer;
}

void Timer::fire() {
    if (!valid_) return;
    // Held so that invalidate, which drops the loop's reference, cannot destroy the timer while
    // its block still runs.
    auto keep = shared_from_this();
    if (block_) block_(*this);
    if (!repeats_) invalidate();
}

void Timer::invalidate() {
    if (!valid_) return;
    valid_ = false;
    if (timer_) timer_->stop();
    auto& loop = runLoop();
    loop.erase(std::remove_if(loop.begin(), loop.end(), [this](const auto& t) { return t.get() == this; }), loop.end());
}

int Timer::scheduledCount() { return static_cast<int>(runLoop().size()); }

// Only the first call acts. Dropping each QTimer stops it firing; existing timers fall due a full
// interval from now, not after their remaining time, in list order.
void Timer::useManualClock() {
    ManualClock& clock = manualClock();
    if (clock.used) return;
    clock.used = true;
    clock.now = systemNow();
    for (const auto& timer : runLoop()) {
        timer->timer_.reset();
        timer->due_ = clock.now + step(timer->interval_);
        timer->sequence_ = ++clock.scheduled;
    }
}

void Timer::advanceManualClock(double seconds) {
    useManualClock();
    ManualClock& clock = manualClock();
    // A negative advance counts as zero.
    const double target = clock.now + std::max(0.0, seconds);
    for (;;) {
        std::shared_ptr<Timer> next;
        for (const auto& timer : runLoop()) {
            if (timer->due_ > target + kSlack) continue;
            if (!next || timer->due_ < next->due_ - kSlack ||
                (std::abs(timer->due_ - next->due_) <= kSlack && timer->sequence_ < next->sequence_))
                next = timer;
        }
        if (!next) break;
        // Example: interval 1 from time 0, advance 2.5: fires at 1 and 2, due becomes 3, beyond
        // the target, so the loop ends and now is set to 2.5. A timer scheduled inside a block
        // falls due from this now and can fire in the same advance.
        clock.now = std::max(clock.now, next->due_);
        // Moved on before firing, so a block that invalidates the timer leaves it out of later
        // passes.
        if (next->repeats_) next->due_ += step(next->interval_);
        next->fire();  // a one-shot timer leaves the loop here
    }
    clock.now = target;
}

double Timer::now() {
    const ManualClock& clock = manualClock();
    return clock.used ? clock.now : systemNow();
}

}  // namespace ui
