#pragma once
// The demo program as scripts/run starts it, for the tests: its overrides file, what it printed
// and how it ended.
#include <map>
#include <string>
#include <vector>

#include "WatchedProcess.h"
#include "support/TestEnv.h"

namespace demotest {

class DemoProgram {
public:
    // throughShell: started in the background of a shell, as scripts/run does; process() is then
    // the shell.
    explicit DemoProgram(const std::vector<std::string>& arguments = {}, bool throughShell = false);

    // Started (false when it cannot be).
    bool launched() const { return watched_.launched(); }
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

    platform::Process& process() { return watched_.process(); }
    // Its exit status, or 128 + the signal that ended it; -1 while it runs.
    int exitStatus() const;
    // Waits for its end within the generous wait; false when it has not ended.
    bool waitForEnd() const;

private:
    static std::vector<std::string> command(const testsupport::ScratchDir& dir, const std::vector<std::string>& arguments,
                                            const std::string& printedFile);

    testsupport::ScratchDir dir_;
    std::string printedFile_;  // where its output goes instead, through a shell
    WatchedProcess watched_;
};

}  // namespace demotest
