#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalServer>
#include <QTest>
#include <QTimer>

#include "UiTestSupport.h"
#include "support/TestEnv.h"
#include "ui/TextField.h"
#include "ui/Window.h"

namespace {

struct RecordingDelegate : ui::ApplicationDelegate {
    std::vector<std::string> calls;
    void applicationDidFinishLaunching() override { calls.push_back("launched"); }
    void applicationWillTerminate() override { calls.push_back("terminate"); }
    bool applicationShouldHandleReopen(ui::Application&, bool visible) override {
        calls.push_back(visible ? "reopen visible" : "reopen hidden");
        return true;
    }
};

class TerminationSignal : public testing::TestWithParam<int> {};

}  // namespace

// The signal comes from another thread while the loop runs, as from the session or `kill`.
TEST_P(TerminationSignal, EndsTheLoopThroughTerminate) {
    auto& app = uitest::app();
    auto delegate = std::make_shared<RecordingDelegate>();
    app.setDelegate(delegate);
    app.handleTerminationSignals();
    std::thread sender;
    QTimer::singleShot(0, [&] { sender = std::thread([] { ::kill(::getpid(), GetParam()); }); });
    EXPECT_EQ(app.run(), 0);
    sender.join();
    EXPECT_TRUE(app.isTerminating());
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"launched", "terminate"}));
    app.setDelegate(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignal, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& signal) {
                             return signal.param == SIGTERM ? "SIGTERM" : signal.param == SIGINT ? "SIGINT" : "SIGHUP";
                         });

TEST(Quit, CtrlQInAWindowTerminates) {
    auto& app = uitest::app();
    auto delegate = std::make_shared<RecordingDelegate>();
    app.setDelegate(delegate);
    ui::Window window(ui::Rect(0, 0, 200, 100));
    auto* root = new ui::View(ui::Rect(0, 0, 200, 100));
    auto* field = new ui::TextField(ui::Rect(10, 10, 180, 24));  // typing in a field does not stop it
    root->addSubview(field);
    window.setContentView(root);
    QTimer::singleShot(0, [&] {
        uitest::typeText(*field, "q");
        uitest::pressKey(*field, Qt::Key_Q, Qt::ControlModifier);
    });
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(field->stringValue(), "q");
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"launched", "terminate"}));
    app.setDelegate(nullptr);
}

namespace {
struct Instance {
    testsupport::ScratchDir dir;
    std::string path = dir.file("instance.sock");
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    Instance() { uitest::app().setDelegate(delegate); }
    ~Instance() { uitest::app().setDelegate(nullptr); }

    // A second launch asks from its own thread; the running one answers on its loop.
    bool notifyFromAnotherLaunch() {
        std::atomic<int> result{-1};
        std::thread second([&] { result = ui::Application::notifyRunningInstance(path) ? 1 : 0; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.load() != -1; }, 20000));
        second.join();
        return result == 1;
    }
};

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}
}  // namespace

TEST(SingleInstance, ASecondLaunchReopensTheRunningOne) {
    Instance i;
    EXPECT_FALSE(ui::Application::notifyRunningInstance(i.path));  // nobody listens yet
    ASSERT_TRUE(uitest::app().listenForReopen(i.path));
    EXPECT_TRUE(S_ISSOCK(modeOf(i.path)));
    EXPECT_EQ(modeOf(i.path) & 0777, 0600u);
    EXPECT_TRUE(i.notifyFromAnotherLaunch());
    EXPECT_TRUE(QTest::qWaitFor([&] { return i.delegate->calls.size() == 1; }, 10000));
    EXPECT_TRUE(i.notifyFromAnotherLaunch());
    EXPECT_TRUE(QTest::qWaitFor([&] { return i.delegate->calls.size() == 2; }, 10000));
    EXPECT_EQ(i.delegate->calls, (std::vector<std::string>{"reopen hidden", "reopen hidden"}));
}

TEST(SingleInstance, AStaleSocketFileIsReplacedAndALiveOneIsNot) {
    Instance i;
    // Left by an instance that ended without removing it: a socket file nobody listens on.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", i.path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(S_ISSOCK(modeOf(i.path)));
    ASSERT_TRUE(uitest::app().listenForReopen(i.path));
    EXPECT_TRUE(i.notifyFromAnotherLaunch());

    // Another instance listening: its socket stays and this one does not listen.
    const std::string other = i.dir.file("other.sock");
    QLocalServer running;
    ASSERT_TRUE(running.listen(QString::fromStdString(other)));
    EXPECT_FALSE(uitest::app().listenForReopen(other));
    EXPECT_TRUE(S_ISSOCK(modeOf(other)));
    EXPECT_TRUE(running.isListening());
}

TEST(SingleInstance, ARootInstanceHandsItsSocketToTheDesktopUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
    Instance i;
    constexpr unsigned kDesktopUser = 65534;
    ASSERT_TRUE(uitest::app().listenForReopen(i.path, kDesktopUser));
    struct stat st {};
    ASSERT_EQ(::lstat(i.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kDesktopUser);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
