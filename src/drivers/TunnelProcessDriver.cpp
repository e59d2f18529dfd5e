#include "drivers/TunnelProcessDriver.h"

#include <utility>

#include "drivers/ProcessHelper.h"
#include "platform/TextDecoding.h"

TunnelProcessDriver::TunnelProcessDriver(std::vector<Marker> markers) : markers_(std::move(markers)) {}

bool TunnelProcessDriver::startProcess(const std::string& toolPath, std::optional<std::string> standardInput) {
    std::lock_guard lock(startLock);
    ProcessHelper::execute({"/usr/bin/xattr", "-cvr", toolPath});
    // From here on the earlier child, ending or not, reports nothing.
    const std::uint64_t generation = ++generation_;
    if (process) process->terminate();
    process = platform::Process::create(command);
    // The drivers are shared instances kept until the process ends, so `this` outlives the child.
    const auto onData = [this, generation](const std::string& chunk) {
        if (isCurrent(generation)) {
            handleOutputData(chunk);
        } else if (platform::isValidUtf8(chunk)) {
            drivers::printLine(chunk);
        }
    };
    return process->launch(std::move(standardInput), onData, onData, [this, generation](platform::Process::Termination) {
        bool current = false;
        {
            std::lock_guard endLock(startLock);
            current = isCurrent(generation);
            if (current) afterExit();
        }
        if (current) onTermination();
    });
}

bool TunnelProcessDriver::stopProcess(int signalNumber) {
    std::lock_guard lock(startLock);
    if (!process) return false;
    process->stop(signalNumber);
    afterExit();
    return true;
}

void TunnelProcessDriver::handleOutputData(const std::string& chunk) {
    if (!platform::isValidUtf8(chunk)) return;
    handleOutput(chunk);
}

void TunnelProcessDriver::handleOutput(const std::string& text) {
    for (const auto& marker : markers_) {
        if (text.find(marker.text) == std::string::npos) continue;
        EventHandler(marker.status);
        afterMarker(marker.status);
        break;
    }
    drivers::printLine(text);
}

void TunnelProcessDriver::afterMarker(VPNStatus) {}

void TunnelProcessDriver::onTermination() { EventHandler(VPNStatus::DISCONNECTED); }
