#include "ui/Timer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QTimer>

namespace ui {
namespace {
std::vector<std::shared_ptr<Timer>>& runLoop() {
    static std::vector<std::shared_ptr<Timer>> timers;
    return timers;
}
}  // namespace

Timer::Timer(double interval, bool repeats, Block block)
    : interval_(interval), repeats_(repeats), block_(std::move(block)) {}

Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, bool repeats, Block block) {
    auto timer = std::make_shared<Timer>(interval, repeats, std::move(block));
    timer->timer_ = std::make_unique<QTimer>();
    timer->timer_->setTimerType(Qt::PreciseTimer);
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

}  // namespace ui
