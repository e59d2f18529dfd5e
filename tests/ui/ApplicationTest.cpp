#include <gtest/gtest.h>

#include <QTest>
#include <QEventLoop>
#include <QTimer>
#include <thread>

#include "UiTestSupport.h"
#include "platform/Dispatch.h"
#include "ui/Window.h"
#include "support/TestEnv.h"

TEST(Application, TheQtLoopDrainsTheMainQueueInOrder) {
    uitest::app();
    std::vector<int> order;
    bool ranInside = false;
    platform::MainQueue::async([&] {
        order.push_back(1);
        // Queued by an item: runs on a later turn, after the items queued before it.
        platform::MainQueue::async([&] { order.push_back(4); });
    });
    platform::MainQueue::async([&] { order.push_back(2); });
    std::thread worker([&] { platform::MainQueue::async([&] { order.push_back(3); }); });
    worker.join();
    ranInside = !order.empty();
    EXPECT_FALSE(ranInside);
    EXPECT_TRUE(QTest::qWaitFor([&] { return order.size() == 4; }, testsupport::kGenerousWaitMs));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(Application, ItemsRunOnTheMainThread) {
    uitest::app();
    std::atomic<bool> onMain{false};
    std::atomic<bool> done{false};
    std::thread([&] {
        platform::MainQueue::async([&] {
            onMain = platform::MainQueue::isMainThread();
            done = true;
        });
    }).join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, testsupport::kGenerousWaitMs));
    EXPECT_TRUE(onMain);
}

namespace {
struct RecordingDelegate : ui::ApplicationDelegate {
    std::vector<std::string> calls;
    bool answer = true;
    void applicationDidFinishLaunching() override { calls.push_back("launched"); }
    void applicationWillTerminate() override { calls.push_back("terminate"); }
    bool applicationShouldHandleReopen(ui::Application&, bool visible) override {
        calls.push_back(visible ? "reopen visible" : "reopen hidden");
        return answer;
    }
};
}  // namespace

TEST(Application, RunTellsTheDelegateAndTerminateEndsTheLoop) {
    auto& app = uitest::app();
    auto delegate = std::make_shared<RecordingDelegate>();
    app.setDelegate(delegate);
    QTimer::singleShot(20, [&] { app.terminate(); });
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"launched", "terminate"}));
    EXPECT_TRUE(app.isTerminating());
    app.setDelegate(nullptr);
}

TEST(Application, ClosingTheWindowLeavesTheApplicationRunningAndReopenAsksTheDelegate) {
    auto& app = uitest::app();
    auto delegate = std::make_shared<RecordingDelegate>();
    app.setDelegate(delegate);
    ui::Window window(ui::Rect(0, 0, 100, 100));
    window.show();
    EXPECT_TRUE(app.reopen());
    window.close();
    EXPECT_FALSE(window.isVisible());
    bool stillRunning = false;
    QTimer::singleShot(0, [&] { stillRunning = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return stillRunning; }, testsupport::kGenerousWaitMs));
    EXPECT_TRUE(app.reopen());
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"reopen visible", "reopen hidden"}));
    app.setDelegate(nullptr);

    // Without a delegate, reopening brings the first window back.
    ASSERT_FALSE(app.windows().empty());
    EXPECT_TRUE(app.reopen());
    EXPECT_TRUE(app.windows().front()->isVisible());
}

TEST(Application, TerminateBeforeTheLoopRunsStillEndsIt) {
    auto& app = uitest::app();
    auto delegate = std::make_shared<RecordingDelegate>();
    app.setDelegate(delegate);
    app.terminate();
    app.terminate();  // once is enough
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"terminate"});
    app.setDelegate(nullptr);
}

TEST(Application, AnItemRunningANestedLoopKeepsTheQueueInOrder) {
    uitest::app();
    std::vector<std::string> order;
    platform::MainQueue::async([&] {
        order.push_back("modal start");
        // Queued while this item waits in a nested loop, as behind a modal alert.
        platform::MainQueue::async([&] { order.push_back("queued during modal"); });
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
        order.push_back("modal end");
    });
    platform::MainQueue::async([&] { order.push_back("queued before"); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return order.size() == 4; }, testsupport::kGenerousWaitMs));
    EXPECT_EQ(order, (std::vector<std::string>{"modal start", "modal end", "queued before", "queued during modal"}));
}
