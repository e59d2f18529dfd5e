#pragma once
// Dispatch queues: the main queue drained by the event loop, a background queue whose items may
// block for ever, and serial queues with one thread each.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

using Task = std::function<void()>;

class MainQueue {
public:
    // Queue fn from any thread. It runs on a later turn of the main loop, never inside this call.
    static void async(Task fn);

    // Called (on the posting thread) after each async, so an event loop can schedule a drain.
    static void setWaker(std::function<void()> waker);

    // Run the items queued before this call, in order; items they queue wait for the next turn.
    // Returns how many ran. Must be called on the main thread.
    static std::size_t drain();

    // Drain turn after turn until pred() holds or the timeout passes; true when pred() held.
    static bool runUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

    // The thread that started the process (the one running static initialisation).
    static bool isMainThread();
    static std::thread::id mainThreadId();
};

// The global background queue: every item gets its own thread, so items may block or loop.
class BackgroundQueue {
public:
    void async(Task fn);
};
BackgroundQueue& globalBackground();

// One worker thread running items one at a time in FIFO order. The destructor finishes the
// queued items, then joins.
class SerialQueue {
public:
    SerialQueue();
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(Task fn);
    // Runs fn on the queue and waits for it; must not be called from the queue itself.
    void sync(const Task& fn);
    bool isCurrent() const;

private:
    // Owned jointly with the worker, so a queue may even be released from one of its own items.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Task> items;
        bool stopping = false;
    };
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::thread worker_;
};

}  // namespace platform
