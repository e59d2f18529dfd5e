#include <gtest/gtest.h>

#include <QTest>
#include <QEventLoop>
#include <QTimer>
#include <thread>

#include "UiTestSupport.h"
#include "platform/Dispatch.h"
#include "ui/Button.h"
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

// An action that ends the program and then reaches an alert, as "Exit" does before a message:
// the alert is neither shown nor answered by the test's handler, and the loop ends.
TEST(Application, AfterTerminateNoAlertRunsAndTheLoopEnds) {
    auto& app = uitest::app();
    auto delegate = std::make_shared<RecordingDelegate>();
    app.setDelegate(delegate);
    uitest::AlertRecorder alerts;
    struct Page : QObject {
        std::vector<long> answers;
        void onExit(ui::Control*) {
            answers.push_back(alert("before"));
            ui::Application::shared()->terminate();
            answers.push_back(alert("after"));
            answers.push_back(alert("after again"));
        }
        static long alert(const std::string& text) {
            ui::Alert a;
            a.setMessageText(text);
            a.addButtonWithTitle("Retry");
            return a.runModal();
        }
    } page;
    ui::Window window(ui::Rect(0, 0, 200, 100));
    auto* root = new ui::View(ui::Rect(0, 0, 200, 100));
    auto* exit = new ui::Button(ui::Rect(10, 10, 80, 30));
    exit->setTargetAction(&page, &Page::onExit);
    root->addSubview(exit);
    window.setContentView(root);
    uitest::showWindowOf(*root);
    QTimer::singleShot(0, [&] { uitest::click(*exit); });
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(page.answers, (std::vector<long>{1000, 0, 0}));
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.last().message, "before");
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"launched", "terminate"}));
    app.setDelegate(nullptr);
}
