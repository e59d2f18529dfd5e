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

// Launches argv and waits until ready() holds. Nothing when it cannot start, ends first or is not
// ready in time (then it is stopped).
std::shared_ptr<platform::Process> launchUntilReady(const std::vector<std::string>& argv,
                                                    const std::function<bool()>& ready,
                                                    std::chrono::milliseconds bound = std::chrono::seconds(20));

// SIGTERM, then SIGKILL when it has not ended after a bounded wait; returns once it is gone.
void stopProcess(const std::shared_ptr<platform::Process>& process);

}  // namespace demobackend
