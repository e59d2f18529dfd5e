#pragma once
// Fake tools and a status recorder for the driver tests. Every fake appends one line per call
// to calls.log: its name and arguments separated by the unit separator (0x1F).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/VPNStatus.h"
#include "support/TestEnv.h"

namespace drivertest {

using Call = std::vector<std::string>;  // name, then the arguments

using testsupport::kGenerousWait;

// Collects the statuses a driver reports, from any thread.
class StatusLog {
public:
    void operator()(VPNStatus status);
    std::vector<VPNStatus> statuses() const;
    // Waits until at least count statuses arrived; false on timeout.
    bool waitForCount(std::size_t count, std::chrono::milliseconds timeout = kGenerousWait) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<VPNStatus> statuses_;
};

// An isolated environment with a fake tool folder (ZEPHYRMONT_TOOLS_DIR) that comes before the
// system commands, a fake asset folder (ZEPHYRMONT_ASSETS_DIR) and a log folder.
class FakeWorld {
public:
    FakeWorld();

    // A fake system command: records its call, then runs body (bash).
    void addTool(const std::string& name, const std::string& body = "");
    // A fake data asset: saves its standard input as "<name>.stdin", prints the content of
    // "<name>.out" from the log folder when present, records its call, then stays until SIGTERM
    // or SIGINT (logging the signal to signals.log) when "<name>.stay" exists, else exits with 0.
    void addTunnelAsset(const std::string& asset, const std::string& name);
    void addAsset(const std::string& asset, const std::string& content);

    void setToolOutput(const std::string& name, const std::string& output);
    void setStays(const std::string& name);

    std::vector<Call> calls() const;
    std::vector<Call> callsOf(const std::string& name) const;
    std::string stdinOf(const std::string& name) const;
    std::string signals() const;
    // Waits until pred holds on the calls; false on timeout.
    bool waitForCalls(const std::function<bool(const std::vector<Call>&)>& pred,
                      std::chrono::milliseconds timeout = kGenerousWait) const;

    std::string tmpPath(const std::string& file) const { return env.tmpDir() + "/" + file; }
    const std::string& logDir() const { return logs.path(); }
    const std::string& toolsDir() const { return tools.path(); }
    const std::string& assetsDir() const { return assets.path(); }

    testsupport::IsolatedEnv env;

private:
    testsupport::ScratchDir tools;
    testsupport::ScratchDir assets;
    testsupport::ScratchDir logs;
};

// The bash lines that append this call to calls.log.
std::string recordCallSnippet();

// Moves this test process into a network namespace of its own with only loopback up, so a fixed
// port (the proxy's 51080) never meets another test's and nothing reaches a real network; with
// privateMounts also into a mount namespace of its own whose mounts reach no other process. Needs
// root, and a process that runs no thread yet (a namespace belongs to a thread and what it starts).
// Empty on success, else why it could not.
std::string enterPrivateNetwork(bool privateMounts = false);

// Waits until pred holds; false on timeout.
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout = kGenerousWait);

}  // namespace drivertest
