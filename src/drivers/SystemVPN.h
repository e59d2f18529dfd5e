#pragma once
// Driver of the "l2tp" service: the system's own L2TP service named "zephyrmont", created with
// the shipped service tool, connected with networksetup and watched with scutil.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/VPNControlProtocol.h"
#include "drivers/DriverSupport.h"
#include "platform/Process.h"

class SystemVPN : public VPNControlProtocol {
public:
    static SystemVPN& shared();

    const std::string serviceName = "System VPN";
    EventHandlerSlot EventHandler;
    std::vector<std::string> base_command;
    std::vector<std::string> command;
    std::shared_ptr<platform::Process> process;  // always empty: no long-running child here
    // While true, the next disconnect reports DISCONNECTED.
    bool callHandler = true;

    // Creates the service: the stored password and the shared secret reach the tool as JSON on
    // its standard input ("--password -" and "--shared-secret -" in `command`). An address that
    // is not a host, an IP address or host:port reports DISCONNECTED and creates nothing.
    void connect(const std::string& address, const std::string& secret);
    // Reports CONNECTING and starts the polling worker; always false.
    bool start();
    // Reports DISCONNECTED once after a connect, then stops and deletes the service; always false.
    bool disconnect() override;
    void deleteService();

    // The worker's sleeps (tests replace them so a timeout does not take 24 seconds). A worker
    // keeps the sleeper it started with until it ends.
    using Sleeper = std::function<void(std::chrono::milliseconds)>;
    void setSleeper(Sleeper sleeper);

private:
    SystemVPN();
    // Connects the service and polls its state; reports only while `generation` is the latest.
    void waitForConnection(std::uint64_t generation, const std::shared_ptr<const Sleeper>& sleeper);
    std::shared_ptr<const Sleeper> currentSleeper() const;
    bool isCurrent(std::uint64_t generation) const { return generation_.load() == generation; }

    std::atomic<std::uint64_t> generation_{0};
    std::shared_ptr<const Sleeper> sleeper_;
    mutable std::mutex sleeperMutex_;
};
