#pragma once
// The demo program as scripts/run starts it, for the tests: its overrides file, what it printed
// and how it ended.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "support/TestEnv.h"

namespace demotest {

class DemoProgram {
public:
    // throughShell: started in the background of a shell, as scripts/run does; process() is then
    // the shell.
    explicit DemoProgram(const std::vector<std::string>& arguments = {}, bool throughShell = false);
    ~DemoProgram();

    // Started (false when it cannot be).
    bool launched() const { return launched_; }
    // Waits until it wrote its overrides and printed where ss-server is, or ended; true when both
    // are there.
    bool waitUntilReady();
    // The overrides it wrote, by name.
    std::map<std::string, std::string> overrides() const;
    // Where it serves: the backend and DNS ports from its overrides, ss-server's from what it
    // printed; 0 where it does not tell.
    int backendPort() const;
    int dnsPort() const;
    int shadowsocksPort() const;
    std::string printed() const;

    platform::Process& process() { return *process_; }
    // Its exit status, or 128 + the signal that ended it; -1 while it runs.
    int exitStatus() const { return *exitStatus_; }
    // Waits for its end within the generous wait; false when it has not ended.
    bool waitForEnd() const;

private:
    testsupport::ScratchDir dir_;
    std::shared_ptr<platform::Process> process_;
    std::shared_ptr<std::atomic<int>> exitStatus_ = std::make_shared<std::atomic<int>>(-1);
    struct Output {
        std::mutex mutex;
        std::string text;
    };
    std::shared_ptr<Output> output_ = std::make_shared<Output>();
    std::string printedFile_;  // where the output goes instead, through a shell
    bool launched_ = false;
};

}  // namespace demotest
