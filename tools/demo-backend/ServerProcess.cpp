/*
 * Prefixes the command with the server keeper, launches it and polls a readiness check.
 * stopProcess is the matching teardown, also used when a launched server fails to become ready.
 */
#include "ServerProcess.h"

#include <atomic>
#include <csignal>

#include "LoopbackPorts.h"
#include "platform/Process.h"

namespace demobackend {

std::shared_ptr<platform::Process> launchUntilReady(const std::vector<std::string>& argv,
                                                    const std::function<bool()>& ready,
                                                    std::chrono::milliseconds bound) {
    std::vector<std::string> kept{ZEPHYRMONT_SERVER_KEEPER};
    kept.insert(kept.end(), argv.begin(), argv.end());
    auto process = platform::Process::create(std::move(kept));
    // The termination callback can run after this function has returned the process, so the flag
    // is shared through a shared_ptr to an atomic.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    if (!process->launch(std::nullopt, nullptr, nullptr, [ended](platform::Process::Termination) { *ended = true; })) {
        return nullptr;
    }
    // A server that ends before or during the wait counts as failed, even if ready() held.
    if (waitUntil([&] { return *ended || ready(); }, bound) && !*ended) return process;
    stopProcess(process);
    return nullptr;
}

void stopProcess(const std::shared_ptr<platform::Process>& process) {
    if (!process) return;
    constexpr auto bound = std::chrono::seconds(10);
    process->terminate();
    // Each wait is bounded at 10 s, so this returns within about 20 s even if the process never
    // ends.
    if (!waitUntil([&] { return !process->isRunning(); }, bound)) {
        process->signal(SIGKILL);
        waitUntil([&] { return !process->isRunning(); }, bound);
    }
}

}  // namespace demobackend
