#pragma once
// Starting and stopping the server programs of the demo and the tests.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class Process;
}

namespace demobackend {

// Launches argv (an absolute path first) and waits until ready() holds. Nothing when it cannot
// start, ends first or is not ready in time (then it is stopped). It runs under the server keeper,
// which stands for it here (its signals and its end) and stops it when this process ends, however
// it ends, even once the server has dropped root and with it its own parent-death signal.
std::shared_ptr<platform::Process> launchUntilReady(const std::vector<std::string>& argv,
                                                    const std::function<bool()>& ready,
                                                    std::chrono::milliseconds bound = std::chrono::seconds(20));

// SIGTERM, then SIGKILL when it has not ended after a bounded wait; returns once it is gone.
void stopProcess(const std::shared_ptr<platform::Process>& process);

}  // namespace demobackend
