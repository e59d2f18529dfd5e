#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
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
// The desktop user a root instance was started for, and a user who is neither it nor root.
constexpr uid_t kDesktopUser = 65534;
constexpr uid_t kOtherUser = 4242;

struct Instance {
    testsupport::ScratchDir dir;
    std::string path = dir.file("instance.sock");
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    Instance() { uitest::app().setDelegate(delegate); }
    ~Instance() { uitest::app().setDelegate(nullptr); }

    // The folder becomes the desktop user's, as that user's runtime folder is.
    void ownedByDesktopUser() const {
        ASSERT_EQ(::chown(dir.path().c_str(), kDesktopUser, kDesktopUser), 0);
    }

    // A second launch asks from its own thread; the running one answers on its loop.
    bool notifyFromAnotherLaunch(std::optional<unsigned> sessionUser = std::nullopt) {
        std::atomic<int> result{-1};
        std::thread second([&] { result = ui::Application::notifyRunningInstance(path, sessionUser) ? 1 : 0; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.load() != -1; }, testsupport::kGenerousWaitMs));
        second.join();
        return result == 1;
    }
};

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

// A client of the socket in a process of its own, as the given user, asking for a reopen.
enum class Asked { Answered, NotPermitted, ClosedUnanswered, Failed };

Asked askAs(uid_t uid, const std::string& path) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(int(Asked::Failed));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::_exit(int(errno == EACCES ? Asked::NotPermitted : Asked::Failed));
        }
        // Closed by the other end: the request may meet a reset rather than an end of stream.
        const auto closedBeforeAnswering = [] { return errno == EPIPE || errno == ECONNRESET; };
        if (::send(fd, "reopen\n", 7, MSG_NOSIGNAL) != 7) {
            ::_exit(int(closedBeforeAnswering() ? Asked::ClosedUnanswered : Asked::Failed));
        }
        char answer[8] = {};
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, testsupport::kGenerousWaitMs) != 1) ::_exit(int(Asked::Failed));
        const ssize_t n = ::read(fd, answer, sizeof answer);
        if (n == 0 || (n < 0 && closedBeforeAnswering())) ::_exit(int(Asked::ClosedUnanswered));
        ::_exit(int(n == 3 && std::string(answer, 3) == "ok\n" ? Asked::Answered : Asked::Failed));
    }
    int status = -1;
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, testsupport::kGenerousWaitMs));
    return WIFEXITED(status) ? Asked(WEXITSTATUS(status)) : Asked::Failed;
}

int connectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    return fd;
}

// The other end closed the connection and sent nothing before.
bool closedWithoutAnswer(int fd) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, 0) != 1) return false;
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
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

TEST(SingleInstance, ARootInstanceHandsItsSocketToTheDesktopUserWhoseReopenIsAnswered) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as other users needs root";
    Instance i;
    i.ownedByDesktopUser();
    ASSERT_TRUE(uitest::app().listenForReopen(i.path, kDesktopUser));
    struct stat st {};
    ASSERT_EQ(::lstat(i.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kDesktopUser);
    const passwd* user = ::getpwuid(kDesktopUser);
    EXPECT_EQ(st.st_gid, user ? user->pw_gid : 65534u) << "made with the user's group rights too";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(askAs(kDesktopUser, i.path), Asked::Answered);
    EXPECT_TRUE(QTest::qWaitFor([&] { return i.delegate->calls.size() == 1; }, testsupport::kGenerousWaitMs));
    // Root's own second start, for the same desktop user, is answered too.
    EXPECT_TRUE(i.notifyFromAnotherLaunch(kDesktopUser));
    EXPECT_TRUE(QTest::qWaitFor([&] { return i.delegate->calls.size() == 2; }, testsupport::kGenerousWaitMs));
}

// Another user is kept out by the socket's mode and, should it reach the socket anyway, by the
// peer check: no answer and no reopen.
TEST(SingleInstance, AnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as other users needs root";
    Instance i;
    i.ownedByDesktopUser();
    ASSERT_EQ(::chmod(i.dir.path().c_str(), 0755), 0);  // a folder anybody may pass through
    ASSERT_TRUE(uitest::app().listenForReopen(i.path, kDesktopUser));
    EXPECT_EQ(askAs(kOtherUser, i.path), Asked::NotPermitted);
    ASSERT_EQ(::chmod(i.path.c_str(), 0666), 0);  // the test's own socket, in its own folder
    EXPECT_EQ(askAs(kOtherUser, i.path), Asked::ClosedUnanswered);
    EXPECT_EQ(askAs(kDesktopUser, i.path), Asked::Answered);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !i.delegate->calls.empty(); }, testsupport::kGenerousWaitMs));
    EXPECT_EQ(i.delegate->calls, (std::vector<std::string>{"reopen hidden"}));
}

// The desktop user owns the folder and swaps the new socket for a link to a root file the moment
// it appears, again and again: root never changes that file's owner or mode.
TEST(SingleInstance, ASocketSwappedForALinkNeverHandsOverTheLinkedFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as other users needs root";
    Instance i;
    i.ownedByDesktopUser();
    testsupport::ScratchDir rootsOwn;
    const std::string target = rootsOwn.file("root-only");
    testsupport::writeFile(target, "root's\n", 0644);
    const std::string planted = i.dir.file("planted");

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop) {
            struct stat st {};
            if (::lstat(i.path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::rename(planted.c_str(), i.path.c_str());
        }
    });
    for (int attempt = 0; attempt < 300; ++attempt) {
        ::unlink(i.path.c_str());
        if (::symlink(target.c_str(), planted.c_str()) != 0) break;
        uitest::app().listenForReopen(i.path, kDesktopUser);
        QTest::qWait(1);  // the swap lands
        struct stat st {};
        ::stat(target.c_str(), &st);
        if (st.st_uid != 0 || (st.st_mode & 07777) != 0644) {
            ADD_FAILURE() << "attempt " << attempt << ": owner " << st.st_uid << ", mode " << std::oct << st.st_mode;
            break;
        }
        ::unlink(planted.c_str());
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(testsupport::readFile(target), "root's\n");
}

namespace {
// Something that answers every request at path with "ok", in a process of the given user's that
// ends with the object.
class FakeInstance {
public:
    FakeInstance(uid_t uid, const std::string& path) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            if (uid != 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(1);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) ::_exit(1);
            ::fchmod(fd, 0666);
            ::chmod(path.c_str(), 0666);  // anybody may connect: only the checks keep a client out
            if (::write(ready[1], "r", 1) != 1) ::_exit(1);
            for (;;) {
                const int client = ::accept(fd, nullptr, nullptr);
                char request[16];
                if (client >= 0 && ::read(client, request, sizeof request) > 0 && ::write(client, "ok\n", 3) != 3) ::_exit(1);
                ::close(client);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        ready_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~FakeInstance() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    FakeInstance(const FakeInstance&) = delete;
    FakeInstance& operator=(const FakeInstance&) = delete;
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

// Who listens at the socket path, who owns the socket file, and whether a root second start for
// the desktop user takes it for a running instance.
struct Listener {
    const char* name;
    uid_t process;
    uid_t fileOwner;
    bool obeyed;
};
void PrintTo(const Listener& row, std::ostream* os) { *os << row.name; }

class ReopenClient : public testing::TestWithParam<Listener> {};
}  // namespace

TEST_P(ReopenClient, ObeysOnlyAnInstanceOfRootOrTheDesktopUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as other users needs root";
    const Listener& row = GetParam();
    Instance i;
    ASSERT_EQ(::chown(i.dir.path().c_str(), row.process, row.process), 0);
    ASSERT_EQ(::chmod(i.dir.path().c_str(), 0755), 0);
    FakeInstance fake(row.process, i.path);
    ASSERT_TRUE(fake.ready());
    ASSERT_EQ(::lchown(i.path.c_str(), row.fileOwner, row.fileOwner), 0);
    EXPECT_EQ(i.notifyFromAnotherLaunch(kDesktopUser), row.obeyed);
}

INSTANTIATE_TEST_SUITE_P(
    Listeners, ReopenClient,
    testing::Values(Listener{"desktopUsers", kDesktopUser, kDesktopUser, true}, Listener{"roots", 0, 0, true},
                    Listener{"rootsInTheDesktopUsersFile", 0, kDesktopUser, true},
                    Listener{"anotherUsers", kOtherUser, kOtherUser, false},
                    // The file is root's, the process answering is not.
                    Listener{"anotherUsersInRootsFile", kOtherUser, 0, false},
                    Listener{"anotherUsersInTheDesktopUsersFile", kOtherUser, kDesktopUser, false},
                    // The process is root's, the file another user's.
                    Listener{"rootsInAnotherUsersFile", 0, kOtherUser, false}),
    [](const auto& row) { return std::string(row.param.name); });

// A link at the socket path, to a running root instance's socket in a folder of its own, is not
// followed: root's rights never reach through the desktop user's folder.
TEST(SingleInstance, ALinkAtTheSocketPathIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as other users needs root";
    Instance i;
    i.ownedByDesktopUser();
    testsupport::ScratchDir elsewhere;
    ::chmod(elsewhere.path().c_str(), 0700);
    const std::string real = elsewhere.file("instance.sock");
    ASSERT_TRUE(uitest::app().listenForReopen(real));
    ASSERT_EQ(::symlink(real.c_str(), i.path.c_str()), 0);
    ASSERT_EQ(::lchown(i.path.c_str(), kDesktopUser, kDesktopUser), 0);
    EXPECT_FALSE(i.notifyFromAnotherLaunch(kDesktopUser));
    // Asked where it really listens, by root itself, the instance answers; this is its only reopen.
    i.path = real;
    EXPECT_TRUE(i.notifyFromAnotherLaunch());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !i.delegate->calls.empty(); }, testsupport::kGenerousWaitMs));
    EXPECT_EQ(i.delegate->calls, (std::vector<std::string>{"reopen hidden"}));
}

// Connections that ask nothing are closed after a few seconds, and only a few may wait at a
// time: a flood of them from another process costs the instance no more than a few descriptors,
// and a reopen asked meanwhile is answered.
TEST(SingleInstance, IdleConnectionsAreClosedAndFewMayWait) {
    Instance i;
    ASSERT_TRUE(uitest::app().listenForReopen(i.path));
    const std::size_t before = testsupport::openDescriptors().size();

    // Saying nothing, or half a request.
    const int silent = connectTo(i.path);
    const int halfway = connectTo(i.path);
    ASSERT_EQ(::write(halfway, "reop", 4), 4);
    EXPECT_TRUE(QTest::qWaitFor([&] { return closedWithoutAnswer(silent) && closedWithoutAnswer(halfway); },
                                testsupport::kGenerousWaitMs));
    ::close(silent);
    ::close(halfway);

    constexpr int kFlood = 1100;
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_NONBLOCK), 0);
    const pid_t flooder = ::fork();
    if (flooder == 0) {
        const rlimit enough{kFlood + 64, kFlood + 64};
        if (::setrlimit(RLIMIT_NOFILE, &enough) != 0) ::_exit(3);
        std::vector<pollfd> held;
        for (int n = 0; n < kFlood; ++n) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", i.path.c_str());
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(4);
            held.push_back({fd, POLLIN, 0});
        }
        if (::write(ready[1], "x", 1) != 1) ::_exit(5);
        // Each one is closed by the instance, none answered.
        std::size_t closed = 0;
        for (int turn = 0; turn < 600 && closed < held.size(); ++turn) {
            if (::poll(held.data(), held.size(), 100) <= 0) continue;
            for (auto& entry : held) {
                if (entry.fd < 0 || entry.revents == 0) continue;
                char byte = 0;
                if (::read(entry.fd, &byte, 1) != 0) ::_exit(6);
                ::close(entry.fd);
                entry.fd = -1;
                ++closed;
            }
        }
        ::_exit(closed == held.size() ? 0 : 7);
    }
    ::close(ready[1]);
    char byte = 0;
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::read(ready[0], &byte, 1) == 1; }, testsupport::kGenerousWaitMs));
    ::close(ready[0]);
    EXPECT_TRUE(i.notifyFromAnotherLaunch());
    // Every connection of the flood came before the reopen, so each was taken, then held or closed.
    EXPECT_LE(testsupport::openDescriptors().size(), before + 32);
    int status = -1;
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::waitpid(flooder, &status, WNOHANG) == flooder; },
                                testsupport::kGenerousWaitMs * 2));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(i.delegate->calls, (std::vector<std::string>{"reopen hidden"}));
}
