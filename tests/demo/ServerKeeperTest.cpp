// The server keeper stands for its server: the server's end is its end, with the server's status;
// a stop signal is passed on, and a server that ignores it is killed a grace later by the keeper
// itself, since after its starter's death nobody else would.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>

#include "LoopbackPorts.h"
#include "WatchedProcess.h"
#include "support/TestEnv.h"

namespace {

const std::string kKeeper = std::string(ZEPHYRMONT_BINARY_DIR) + "/tools/demo-backend/zephyrmont_server_keeper";

// The keeper with a shell script as its server; the script says "ready" once its traps are set.
std::vector<std::string> keeping(const std::string& script) { return {kKeeper, "/bin/sh", "-c", script}; }

bool saysReady(const demotest::WatchedProcess& kept) {
    return demobackend::waitUntil([&] { return kept.printed().find("ready\n") != std::string::npos; },
                                  testsupport::kGenerousWait);
}

TEST(ServerKeeper, EndsWithItsServerAndItsStatus) {
    demotest::WatchedProcess kept(keeping("exit 3"));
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
        demotest::WatchedProcess kept(keeping("trap 'exit 10' TERM; trap 'exit 11' INT; trap 'exit 12' HUP; echo ready; "
                                              "while :; do sleep 0.05; done"));
        ASSERT_TRUE(kept.launched());
        ASSERT_TRUE(saysReady(kept));
        kept.process().signal(signalNumber);
        const auto end = kept.waitForEnd();
        ASSERT_TRUE(end);
        EXPECT_EQ(end->signal, 0);
        EXPECT_EQ(end->exitStatus, status);
    }
}

TEST(ServerKeeper, KillsAServerThatIgnoresTheStopAGraceLater) {
    // An ignored signal stays ignored across exec.
    demotest::WatchedProcess kept(keeping("trap '' TERM; echo ready; exec sleep 300"));
    ASSERT_TRUE(kept.launched());
    ASSERT_TRUE(saysReady(kept));
    // Only the signal: the keeper is not killed from here.
    kept.process().signal(SIGTERM);
    const auto end = kept.waitForEnd();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->signal, 0) << "the keeper itself was killed";
    EXPECT_EQ(end->exitStatus, 128 + SIGKILL);
}

}  // namespace
