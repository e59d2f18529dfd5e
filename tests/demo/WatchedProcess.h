#pragma once
// A program launched for a test: what it printed on standard output and how it ended.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Process.h"

namespace demotest {

class WatchedProcess {
public:
    explicit WatchedProcess(const std::vector<std::string>& argv);
    // One still running is killed and waited for.
    ~WatchedProcess();
    WatchedProcess(const WatchedProcess&) = delete;
    WatchedProcess& operator=(const WatchedProcess&) = delete;

    // Started (false when it cannot be).
    bool launched() const { return launched_; }
    platform::Process& process() { return *process_; }
    std::string printed() const;
    // How it ended; nothing while it runs.
    std::optional<platform::Process::Termination> termination() const;
    // Waits for its end within the generous wait: how it ended, nothing when it has not.
    std::optional<platform::Process::Termination> waitForEnd() const;

private:
    // What its handlers saw, on its own thread.
    struct Seen {
        mutable std::mutex mutex;
        std::string output;
        std::optional<platform::Process::Termination> end;
    };
    std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
    std::shared_ptr<platform::Process> process_;
    bool launched_ = false;
};

}  // namespace demotest
