// The real program started as root from a desktop session whose environment asks for more than a
// window on the user's display: another display kind that serves the window to the network, a
// bus address that runs a program, no bus at all (the toolkit would start dbus-launch), the
// desktop's theme, input method and plug-in folders of the user's. Watched under strace, in a
// network namespace of its own, on an X server of the test's: none of it happens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Process.h"
#include "support/TestEnv.h"
#include "ui/Application.h"

using namespace std::chrono_literals;

namespace {

// Output of a child, gathered from its handler threads.
class Gathered {
public:
    void add(const std::string& chunk) {
        std::lock_guard lock(mutex_);
        text_ += chunk;
    }
    std::string text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kGenerousWait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

// A child that is ended with the test.
struct Child {
    std::shared_ptr<platform::Process> process;
    Gathered out;
    Gathered err;
    std::atomic<bool> ended{false};
    std::atomic<int> status{-1};

    bool launch(std::vector<std::string> argv) {
        process = platform::Process::create(std::move(argv));
        return process->launch(
            std::nullopt, [this](const std::string& chunk) { out.add(chunk); },
            [this](const std::string& chunk) { err.add(chunk); },
            [this](platform::Process::Termination how) {
                status = how.signal ? -how.signal : how.exitStatus;
                ended = true;
            });
    }
    ~Child() {
        if (!process || ended) return;
        // A tracer's end leaves its tracee running: the children go first.
        const pid_t pid = process->pid();
        std::istringstream children(testsupport::readFile("/proc/" + std::to_string(pid) + "/task/" +
                                                          std::to_string(pid) + "/children"));
        for (pid_t child = 0; children >> child;) ::kill(child, SIGKILL);
        process->signal(SIGKILL);
        eventually([this] { return ended.load(); });
    }
};

// An X server of the test's own, on a display number it picks itself, local connections only.
class XServer {
public:
    XServer() {
        started_ = server_.launch({"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
        if (started_) eventually([this] { return server_.out.text().find('\n') != std::string::npos || server_.ended; });
    }
    ~XServer() {
        if (started_ && !server_.ended) server_.process->signal(SIGTERM);
        eventually([this] { return !started_ || server_.ended.load(); });
    }
    // ":N", or empty when it did not start.
    std::string display() const {
        const std::string text = server_.out.text();
        const auto end = text.find('\n');
        return end == std::string::npos ? std::string() : ":" + text.substr(0, end);
    }

private:
    Child server_;
    bool started_ = false;
};

// The pid of whoever listens at the socket path.
pid_t listenerAt(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ucred peer{};
    socklen_t size = sizeof peer;
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
    ::close(fd);
    return ok ? peer.pid : -1;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> linesWith(const std::vector<std::string>& lines, const std::string& part) {
    std::vector<std::string> found;
    for (const auto& line : lines) {
        if (line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
}

// "{record}" stands for the recording program, "{user}" for a folder of the user's.
struct SessionCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> set;
    std::vector<const char*> unset;
    const char* printed;  // a part of the one line about the display kind, or nothing
    std::vector<const char*> arguments = {};  // on the program's command line
};
void PrintTo(const SessionCase& row, std::ostream* os) { *os << row.name; }

class RootWindowSession : public testing::TestWithParam<SessionCase> {};

TEST_P(RootWindowSession, NothingOfTheSessionRunsListensOrLoads) {
    ASSERT_EQ(::geteuid(), 0u) << "the root instance is what is watched";
    if (testsupport::kUnderThreadSanitizer) {
        // A real X display: its client libraries (X11, xcb, GLib) are uninstrumented, and the
        // thread checker takes their internal locking for races. What runs and listens is
        // watched in the other two passes.
        GTEST_SKIP() << "watched in the normal and the address-checked builds";
    }
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/strace", "/usr/bin/unshare"}) {
        ASSERT_EQ(::access(tool, X_OK), 0) << tool << " is missing: bash scripts/setup installs it";
    }
    const SessionCase& row = GetParam();
    XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";

    testsupport::IsolatedEnv isolated;
    testsupport::ScratchDir runtime;
    testsupport::ScratchDir user;
    ::chmod(runtime.path().c_str(), 0700);
    std::filesystem::create_directories(user.path() + "/platforms");
    std::filesystem::create_directories(user.path() + "/platformthemes");
    const std::string recorded = user.file("ran-as-root");
    const std::string recorder = user.file("record");
    testsupport::writeScript(recorder, "id > '" + recorded + "'\n");
    ::chmod(recorder.c_str(), 0755);
    const auto expand = [&](std::string value) {
        for (const auto& [token, with] : {std::pair<std::string, std::string>{"{record}", recorder}, {"{user}", user.path()}}) {
            for (auto at = value.find(token); at != std::string::npos; at = value.find(token)) value.replace(at, token.size(), with);
        }
        return value;
    };

    for (const char* name : {"SUDO_UID", "PKEXEC_UID", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"}) {
        ::unsetenv(name);
    }
    testsupport::setEnv("DISPLAY", x.display());
    testsupport::setEnv("XDG_RUNTIME_DIR", runtime.path());
    // Nothing answers: the splash page waits, and nothing leaves the namespace anyway.
    testsupport::setEnv("ZEPHYRMONT_RESOLVER", "127.0.0.1:9");
    // The leak check stops the program's threads through ptrace, which strace already holds.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    testsupport::setEnv("ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0");
    for (const auto& [name, value] : row.set) testsupport::setEnv(name, expand(value));
    for (const char* name : row.unset) ::unsetenv(name);

    const std::string trace = isolated.root() + "/trace";
    Child program;
    std::vector<std::string> command{"/usr/bin/unshare", "--net", "--", "/usr/bin/strace", "-f", "-qq", "-o", trace,
                                     "-e", "trace=execve,bind,listen,openat", "-e", "signal=none", "--", ZEPHYRMONT_PROGRAM};
    for (const char* argument : row.arguments) command.push_back(expand(argument));
    ASSERT_TRUE(program.launch(command));
    // A second start, as a person makes one, is answered once the window is up and the loop turns.
    const std::string socketPath = runtime.file("zephyrmont.sock");
    ASSERT_TRUE(eventually([&] { return program.ended || ui::Application::notifyRunningInstance(socketPath); }))
        << program.err.text();
    ASSERT_FALSE(program.ended) << program.err.text();
    const pid_t pid = listenerAt(socketPath);
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(eventually([&] { return program.ended.load(); }));
    EXPECT_EQ(program.status, 0) << program.err.text();

    const auto lines = linesOf(testsupport::readFile(trace));
    // The trace saw the program: its start and its socket.
    ASSERT_THAT(linesWith(lines, "execve(\"" ZEPHYRMONT_PROGRAM "\""), testing::SizeIs(1));
    ASSERT_THAT(linesWith(lines, "sun_path=\"" + socketPath + "\""), testing::Not(testing::IsEmpty()));

    EXPECT_THAT(linesWith(lines, "dbus-launch"), testing::IsEmpty());
    EXPECT_THAT(linesWith(lines, recorder), testing::IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(recorded)) << testsupport::readFile(recorded);
    // No socket of the internet family, listening or not.
    EXPECT_THAT(linesWith(lines, "sa_family=AF_INET"), testing::IsEmpty());
    EXPECT_THAT(linesWith(lines, user.path()), testing::IsEmpty());

    const auto printed = linesWith(linesOf(program.err.text()), "zephyrmont: as root the window is drawn only");
    if (row.printed) {
        ASSERT_THAT(printed, testing::SizeIs(1));
        EXPECT_THAT(printed.front(), testing::HasSubstr(row.printed));
    } else {
        EXPECT_THAT(printed, testing::IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, RootWindowSession,
    testing::Values(
        // The VNC plug-in would serve the window on TCP 5900 to every network, with no password.
        SessionCase{"vncDisplayKind", {{"QT_QPA_PLATFORM", "vnc"}}, {}, "not \"vnc\"; using xcb"},
        SessionCase{"vncWithOptions", {{"QT_QPA_PLATFORM", "vnc:size=640x480"}}, {}, "not \"vnc:size=640x480\"; using xcb"},
        SessionCase{"xcbWithOptions", {{"QT_QPA_PLATFORM", "xcb:nonsense"}}, {}, "using xcb"},
        SessionCase{"xcbWithABusThatRunsAProgram",
                    {{"QT_QPA_PLATFORM", "xcb"}, {"DBUS_SESSION_BUS_ADDRESS", "unixexec:path={record}"}},
                    {},
                    nullptr},
        SessionCase{"xcbWithAnAccessibilityBusThatRunsAProgram",
                    {{"QT_QPA_PLATFORM", "xcb"}, {"AT_SPI_BUS_ADDRESS", "unixexec:path={record}"}},
                    {},
                    nullptr},
        // Without an address the bus library would start dbus-launch for the display.
        SessionCase{"xcbWithNoBusAddress", {{"QT_QPA_PLATFORM", "xcb"}}, {"DBUS_SESSION_BUS_ADDRESS"}, nullptr},
        SessionCase{"noDisplayKindNamed", {}, {"QT_QPA_PLATFORM"}, nullptr},
        // The toolkit's own options on the command line pick nothing either.
        SessionCase{"toolkitOptionsOnTheCommandLine",
                    {{"QT_QPA_PLATFORM", "xcb"}},
                    {},
                    nullptr,
                    {"-platform", "vnc", "-platformpluginpath", "{user}/platforms", "-plugin", "tuiotouch"}},
        // The desktop's theme, the user's plug-in folders, an input method on a bus of the user's
        // and a touch plug-in that listens on UDP.
        SessionCase{"desktopThemeAndUserPlugins",
                    {{"QT_QPA_PLATFORM", "xcb"},
                     {"XDG_CURRENT_DESKTOP", "GNOME"},
                     {"QT_QPA_PLATFORMTHEME", "gtk3"},
                     {"QT_PLUGIN_PATH", "{user}"},
                     {"QT_QPA_PLATFORM_PLUGIN_PATH", "{user}/platforms"},
                     {"QT_QPA_GENERIC_PLUGINS", "tuiotouch"},
                     {"QT_IM_MODULE", "ibus"},
                     {"IBUS_ADDRESS", "unixexec:path={record}"},
                     {"QT_STYLE_OVERRIDE", "{user}/style"}},
                    {},
                    nullptr}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
