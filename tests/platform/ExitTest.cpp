#include "platform/Exit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Environment.h"
#include "platform/Libraries.h"
#include "support/ForkedProgram.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// In a copy of this test program started by the test below: the first load of libcurl runs on a
// worker and is held just before libcurl's initialisation until the exit handlers run; the test
// meanwhile finishes, so the copy ends through this program's main while the load is open.
constexpr char kRoleVariable[] = "ZEPHYRMONT_TEST_END_DURING_LOAD";

struct Load {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    bool returned = false;
};

Load& load() {
    static Load* const instance = new Load();  // the worker uses it until the process is gone
    return *instance;
}

class EndsDuringTheLoad : public testing::Test {
public:
    explicit EndsDuringTheLoad(bool fail) : fail_(fail) {}

    void TestBody() override {
        platform::libraries::setBeforeCurlInitHookForTesting([] {
            auto& l = load();
            std::unique_lock lock(l.mutex);
            l.entered = true;
            l.changed.notify_all();
            l.changed.wait(lock, [&] { return l.released; });
        });
        std::thread([] {
            platform::libraries::curl();
            auto& l = load();
            std::lock_guard lock(l.mutex);
            l.returned = true;
            l.changed.notify_all();
        }).detach();
        auto& l = load();
        std::unique_lock lock(l.mutex);
        ASSERT_TRUE(l.changed.wait_for(lock, 60s, [&] { return l.entered; }));
        if (fail_) ADD_FAILURE() << "the failure this copy was asked for";
    }

private:
    const bool fail_;
};

// The exit handlers are where the crash happens: static destructors, then the libraries' own
// (OpenSSL's clean-up among them) run while the load goes on. If the exit handlers run while the
// load is held, this one lets the load go on into libcurl's initialisation, waits for it, and
// ends the copy with kLoadRanUnderExitHandlers, unless it crashed first. Registered before
// anything else, it is the last of the program's handlers; the libraries' destructors follow.
constexpr int kLoadRanUnderExitHandlers = 3;

void releaseTheLoad() {
    auto& l = load();
    std::unique_lock lock(l.mutex);
    if (!l.entered) return;
    l.released = true;
    l.changed.notify_all();
    l.changed.wait_for(lock, 60s, [&] { return l.returned; });
    ::_exit(kLoadRanUnderExitHandlers);
}

// The C library's own environment is not set up yet when this runs: the loader's copy is read.
void registerTheRelease(int, char**, char** envp) {
    const std::string prefix = std::string(kRoleVariable) + "=";
    for (char** e = envp; e && *e; ++e) {
        if (std::string(*e).rfind(prefix, 0) == 0) std::atexit(releaseTheLoad);
    }
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const registerFirst)(int, char**, char**) = registerTheRelease;

// Registered only in the copy, so the test list stays the same.
const bool registered = [] {
    const char* role = std::getenv(kRoleVariable);
    if (!role) return false;
    const bool fail = std::string(role) == "fail";
    testing::RegisterTest("EndsDuringTheLoad", "Copy", nullptr, nullptr, __FILE__, __LINE__,
                          [fail]() -> testing::Test* { return new EndsDuringTheLoad(fail); });
    return true;
}();

// Starts this test program with the role set and returns its wait status.
std::optional<int> runCopy(const std::string& role) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kRoleVariable) + "=" + role);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=EndsDuringTheLoad.Copy";
    std::vector<char*> argv{program.data(), filter.data(), nullptr};
    // The copy's report stays out of this test's own.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return std::nullopt;
    return status;
}

// A test program (and so the program, which ends the same way) that ends while another thread is
// inside the first load of libcurl ends with its own status, not a signal.
TEST(ProcessEnd, WhileALibraryLoadsEndsWithTheProgramsOwnStatus) {
    struct Row {
        const char* role;
        int status;
    };
    for (const Row& row : {Row{"pass", 0}, Row{"fail", 1}}) {
        SCOPED_TRACE(row.role);
        const auto status = runCopy(row.role);
        ASSERT_TRUE(status);
        ASSERT_FALSE(WIFSIGNALED(*status)) << "signal " << WTERMSIG(*status);
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_NE(WEXITSTATUS(*status), kLoadRanUnderExitHandlers) << "the load went on under the exit handlers";
        EXPECT_EQ(WEXITSTATUS(*status), row.status);
    }
}

// Whatever ends a process, the values every thread may read stay: here the exit handlers run
// while a worker keeps asking for the installed folders.
TEST(ProcessWideValues, OutliveTheExitHandlersUnderAThreadThatReadsThem) {
    testsupport::ForkedProgram program([](testsupport::ForkedProgram& self) {
        static std::atomic<int> reads{0};
        // Registered before the values are first made, so it runs after anything that would
        // destroy them: the worker reads on a little while the exit is past that point.
        std::atexit([] {
            const int seen = reads.load();
            const auto deadline = std::chrono::steady_clock::now() + 2s;
            while (reads.load() < seen + 100 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        });
        std::thread([] {
            for (;;) {
                if (platform::env::assetsDir().empty() || platform::env::standinsDir().empty()) std::abort();
                ++reads;
            }
        }).detach();
        while (reads.load() == 0) std::this_thread::yield();
        self.report("reading");
        std::exit(0);
    });
    ASSERT_EQ(program.readLine(), "reading");
    const auto status = testsupport::ForkedProgram::waitForChild(program.pid());
    ASSERT_TRUE(status);
    ASSERT_FALSE(WIFSIGNALED(*status)) << "signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
