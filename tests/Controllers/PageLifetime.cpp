/*
 * Provides two test helpers. ReplyReaderGate installs an HttpClient hook that holds each queued
 * reply until allow() grants it or the gate is destroyed. DeathWatch records which thread
 * destroyed a QObject. Each keeps its state in a shared_ptr that the callback captures, so a late
 * call still finds live state after its owner is gone.
 */
#include "PageLifetime.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "core/HttpClient.h"
#include "platform/Dispatch.h"

namespace apptest {

struct ReplyReaderGate::State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    int allowed = 0;
    int held = 0;
    bool open = false;
};

ReplyReaderGate::ReplyReaderGate() : state_(std::make_shared<State>()) {
    HttpClient::setReplyQueuedHook([state = state_] {
        std::unique_lock lock(state->mutex);
        ++state->held;
        // A waiter passes once the gate is open or at least one reply is allowed; allow(2) lets
        // two held replies through, one allowance each.
        state->changed.wait(lock, [&] { return state->open || state->allowed > 0; });
        if (!state->open) --state->allowed;
        --state->held;
    });
}

// The hook is removed first; opening then wakes any thread still waiting, so none is left blocked.
ReplyReaderGate::~ReplyReaderGate() {
    HttpClient::setReplyQueuedHook(nullptr);
    std::lock_guard lock(state_->mutex);
    state_->open = true;
    state_->changed.notify_all();
}

void ReplyReaderGate::allow(int replies) {
    std::lock_guard lock(state_->mutex);
    state_->allowed += replies;
    state_->changed.notify_all();
}

int ReplyReaderGate::held() const {
    std::lock_guard lock(state_->mutex);
    return state_->held;
}

struct DeathWatch::State {
    mutable std::mutex mutex;
    std::optional<std::thread::id> thread;
};

DeathWatch::DeathWatch(QObject& watched) : state_(std::make_shared<State>()) {
    // A direct connection: the slot runs inside the destructor, on the thread that runs it.
    QObject::connect(&watched, &QObject::destroyed, [state = state_] {
        std::lock_guard lock(state->mutex);
        state->thread = std::this_thread::get_id();
    });
}

bool DeathWatch::died() const {
    std::lock_guard lock(state_->mutex);
    return state_->thread.has_value();
}

bool DeathWatch::diedOnMainThread() const {
    std::lock_guard lock(state_->mutex);
    // An empty optional never equals a thread id, so a QObject that has not died reports false
    // here too.
    return state_->thread == platform::MainQueue::mainThreadId();
}

}  // namespace apptest
