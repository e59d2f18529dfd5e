#include "platform/Dispatch.h"

#include <algorithm>
#include <future>
#include <utility>

namespace platform {
namespace {

struct MainState {
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<Task> items;
    // Held while the waker runs, so once setWaker returns no thread is still inside the old one
    // (the application it wakes may be going away).
    std::mutex wakerMutex;
    std::function<void()> waker;  // guarded by wakerMutex
};

MainState& mainState() {
    // Never destroyed: detached workers (URL session, process handlers) may still post while
    // the process exits.
    static MainState* state = new MainState();
    return *state;
}

// Static initialisation runs on the thread that starts the process.
const std::thread::id startThread = std::this_thread::get_id();

}  // namespace

void MainQueue::async(Task fn) {
    auto& state = mainState();
    {
        std::lock_guard lock(state.mutex);
        state.items.push_back(std::move(fn));
    }
    state.posted.notify_all();
    std::lock_guard wakerLock(state.wakerMutex);
    if (state.waker) state.waker();
}

void MainQueue::setWaker(std::function<void()> waker) {
    auto& state = mainState();
    std::lock_guard lock(state.wakerMutex);
    state.waker = std::move(waker);
}

std::size_t MainQueue::drain() {
    auto& state = mainState();
    std::deque<Task> turn;
    {
        std::lock_guard lock(state.mutex);
        turn.swap(state.items);
    }
    for (auto& item : turn) item();
    return turn.size();
}

bool MainQueue::runUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto& state = mainState();
    for (;;) {
        drain();
        if (pred()) return true;
        std::unique_lock lock(state.mutex);
        if (state.items.empty()) {
            // Wake on a new item, and now and then to re-check conditions set by other threads.
            const auto until = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
            state.posted.wait_until(lock, until, [&] { return !state.items.empty(); });
        }
        if (std::chrono::steady_clock::now() >= deadline && state.items.empty()) {
            lock.unlock();
            return pred();
        }
    }
}

bool MainQueue::isMainThread() { return std::this_thread::get_id() == startThread; }

std::thread::id MainQueue::mainThreadId() { return startThread; }

void BackgroundQueue::async(Task fn) { std::thread(std::move(fn)).detach(); }

BackgroundQueue& globalBackground() {
    static BackgroundQueue queue;
    return queue;
}

SerialQueue::SerialQueue() : state_(std::make_shared<State>()) {
    worker_ = std::thread([state = state_] { run(state); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (isCurrent()) {
        worker_.detach();
    } else {
        worker_.join();
    }
}

void SerialQueue::async(Task fn) {
    {
        std::lock_guard lock(state_->mutex);
        state_->items.push_back(std::move(fn));
    }
    state_->wake.notify_one();
}

void SerialQueue::sync(const Task& fn) {
    std::promise<void> done;
    async([&] {
        fn();
        done.set_value();
    });
    done.get_future().wait();
}

bool SerialQueue::isCurrent() const { return worker_.get_id() == std::this_thread::get_id(); }

void SerialQueue::run(const std::shared_ptr<State>& state) {
    for (;;) {
        Task item;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->items.empty(); });
            if (state->items.empty()) return;
            item = std::move(state->items.front());
            state->items.pop_front();
        }
        item();
    }
}

}  // namespace platform
