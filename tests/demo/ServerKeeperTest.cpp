// The server keeper stands for its server: the server's end is its end, with the server's status;
// a stop signal is passed on, and a server that ignores it is killed a grace later by the keeper
// itself, since after its starter's death nobody else would.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "LoopbackPorts.h"
#include "platform/Process.h"
#include "support/TestEnv.h"

namespace {

const std::string kKeeper = std::string(ZEPHYRMONT_BINARY_DIR) + "/tools/demo-backend/zephyrmont_server_keeper";

// The keeper with a shell script as its server; the script says "ready" once its traps are set.
class KeptScript {
public:
    explicit KeptScript(const std::string& script)
        : process_(platform::Process::create({kKeeper, "/bin/sh", "-c", script})) {
        launched_ = process_->launch(
            std::nullopt,
            [seen = seen_](const std::string& chunk) {
                std::lock_guard lock(seen->mutex);
                seen->output += chunk;
            },
            nullptr,
            [seen = seen_](platform::Process::Termination t) {
                std::lock_guard lock(seen->mutex);
                seen->end = t;
            });
    }
    ~KeptScript() {
        if (!launched_) return;
        process_->signal(SIGKILL);
        waitForEnd();
    }

    bool launched() const { return launched_; }
    bool waitUntilReady() const {
        return demobackend::waitUntil(
            [&] {
                std::lock_guard lock(seen_->mutex);
                return seen_->output.find("ready\n") != std::string::npos;
            },
            testsupport::kGenerousWait);
    }
    platform::Process& process() { return *process_; }
    // How the keeper ended; nothing when it has not within the generous wait.
    std::optional<platform::Process::Termination> waitForEnd() const {
        const auto ended = [&] {
            std::lock_guard lock(seen_->mutex);
            return seen_->end;
        };
        demobackend::waitUntil([&] { return ended().has_value(); }, testsupport::kGenerousWait);
        return ended();
    }

private:
    // What the keeper's handlers saw, on its own thread.
    struct Seen {
        std::mutex mutex;
        std::string output;
        std::optional<platform::Process::Termination> end;
    };
    std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
    std::shared_ptr<platform::Process> process_;
    bool launched_ = false;
};

TEST(ServerKeeper, EndsWithItsServerAndItsStatus) {
    KeptScript kept("echo ready; exit 3");
    ASSERT_TRUE(kept.launched());
    const auto end = kept.waitForEnd();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->signal, 0);
    EXPECT_EQ(end->exitStatus, 3);
}

TEST(ServerKeeper, PassesEveryStopSignalOnToItsServer) {
    const std::vector<std::pair<int, int>> stops{{SIGTERM, 10}, {SIGINT, 11}, {SIGHUP, 12}};
    for (const auto& [signalNumber, status] : stops) {
        SCOPED_TRACE(strsignal(signalNumber));
        KeptScript kept("trap 'exit 10' TERM; trap 'exit 11' INT; trap 'exit 12' HUP; echo ready; "
                        "while :; do sleep 0.05; done");
        ASSERT_TRUE(kept.launched());
        ASSERT_TRUE(kept.waitUntilReady());
        kept.process().signal(signalNumber);
        const auto end = kept.waitForEnd();
        ASSERT_TRUE(end);
        EXPECT_EQ(end->signal, 0);
        EXPECT_EQ(end->exitStatus, status);
    }
}

TEST(ServerKeeper, KillsAServerThatIgnoresTheStopAGraceLater) {
    // An ignored signal stays ignored across exec.
    KeptScript kept("trap '' TERM; echo ready; exec sleep 300");
    ASSERT_TRUE(kept.launched());
    ASSERT_TRUE(kept.waitUntilReady());
    // Only the signal: the keeper is not killed from here.
    kept.process().signal(SIGTERM);
    const auto end = kept.waitForEnd();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->signal, 0) << "the keeper itself was killed";
    EXPECT_EQ(end->exitStatus, 128 + SIGKILL);
}

}  // namespace
