/*
 * Launches a program and records, from the process's handler thread, each chunk it prints and how
 * it ended into a shared Seen guarded by one mutex. The accessors copy that state out under the
 * same lock. Each handler holds its own pointer to Seen, so the record outlives this object if a
 * handler fires late.
 */
#include "WatchedProcess.h"

#include <csignal>

#include "LoopbackPorts.h"
#include "support/TestEnv.h"

namespace demotest {

WatchedProcess::WatchedProcess(const std::vector<std::string>& argv) : process_(platform::Process::create(argv)) {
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

WatchedProcess::~WatchedProcess() {
    if (!launched_) return;
    // Killing first lets the bounded wait in waitForEnd end promptly instead of running out the
    // generous wait.
    process_->signal(SIGKILL);
    waitForEnd();
}

std::string WatchedProcess::printed() const {
    std::lock_guard lock(seen_->mutex);
    return seen_->output;
}

std::optional<platform::Process::Termination> WatchedProcess::termination() const {
    std::lock_guard lock(seen_->mutex);
    return seen_->end;
}

std::optional<platform::Process::Termination> WatchedProcess::waitForEnd() const {
    demobackend::waitUntil([&] { return termination().has_value(); }, testsupport::kGenerousWait);
    return termination();
}

}  // namespace demotest
