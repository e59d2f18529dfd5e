#include "platform/Dispatch.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using platform::MainQueue;

TEST(MainQueue, ItemsRunOnLaterTurnsInOrder) {
    std::vector<std::string> seen;
    MainQueue::async([&] {
        seen.push_back("a");
        // Queued while a turn runs: waits for the next turn.
        MainQueue::async([&] { seen.push_back("c"); });
    });
    MainQueue::async([&] { seen.push_back("b"); });
    EXPECT_TRUE(seen.empty()) << "async never runs the item inside the call";
    EXPECT_EQ(MainQueue::drain(), 2u);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(MainQueue::drain(), 1u);
    EXPECT_EQ(seen.back(), "c");
    EXPECT_EQ(MainQueue::drain(), 0u);
}

TEST(MainQueue, ItemsFromOtherThreadsKeepTheirOrderAndRunOnTheMainThread) {
    std::vector<int> seen;
    std::atomic<int> offMain{0};
    constexpr int perThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                MainQueue::async([&, t, i] {
                    if (!MainQueue::isMainThread()) ++offMain;
                    seen.push_back(t * perThread + i);
                });
            }
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_TRUE(MainQueue::runUntil([&] { return seen.size() == 4 * perThread; }, testsupport::kGenerousWait));
    EXPECT_EQ(offMain, 0);
    // Each thread's items run in the order that thread queued them.
    for (int t = 0; t < 4; ++t) {
        int last = -1;
        for (int v : seen) {
            if (v / perThread != t) continue;
            EXPECT_GT(v, last);
            last = v;
        }
    }
}

TEST(MainQueue, WakerIsCalledForEveryItemAndRunUntilTimesOut) {
    std::atomic<int> wakes{0};
    MainQueue::setWaker([&] { ++wakes; });
    std::thread([] { MainQueue::async([] {}); }).join();
    MainQueue::async([] {});
    EXPECT_EQ(wakes, 2);
    MainQueue::setWaker(nullptr);

    bool flag = false;
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        MainQueue::async([&] { flag = true; });
    });
    EXPECT_TRUE(MainQueue::runUntil([&] { return flag; }, testsupport::kGenerousWait));
    setter.join();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(MainQueue::runUntil([] { return false; }, std::chrono::milliseconds(100)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST(BackgroundQueue, ItemsMayBlockAndNeverRunOnTheMainThread) {
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<bool> first, second;
    platform::globalBackground().async([&, released] {
        released.wait();  // blocks until the second item has run
        first.set_value(MainQueue::isMainThread());
    });
    platform::globalBackground().async([&] {
        second.set_value(MainQueue::isMainThread());
        release.set_value();
    });
    EXPECT_FALSE(second.get_future().get());
    EXPECT_FALSE(first.get_future().get());
}

TEST(SerialQueue, RunsOneAtATimeInOrderOnOneThread) {
    std::vector<int> seen;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::thread::id worker;
    {
        platform::SerialQueue queue;
        for (int i = 0; i < 100; ++i) {
            queue.async([&, i] {
                if (++running > 1) overlapped = true;
                if (i == 0) worker = std::this_thread::get_id();
                EXPECT_EQ(std::this_thread::get_id(), worker);
                seen.push_back(i);
                --running;
            });
        }
        queue.sync([&] { EXPECT_TRUE(queue.isCurrent()); });
        EXPECT_FALSE(queue.isCurrent());
    }  // the destructor finishes what was queued
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_FALSE(overlapped);
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(SerialQueue, MayBeReleasedFromItsOwnItem) {
    auto queue = std::make_shared<platform::SerialQueue>();
    std::promise<void> done;
    queue->async([&done, q = queue]() mutable {
        q.reset();
        done.set_value();
    });
    queue.reset();  // the item now holds the last reference
    EXPECT_EQ(done.get_future().wait_for(testsupport::kGenerousWait), std::future_status::ready);
}
