#include "drivers/ShadowProxyDriver.h"

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>

#include "drivers/ProcessHelper.h"
#include "platform/Environment.h"
#include "platform/Json.h"
#include "platform/SystemCommands.h"

namespace {
constexpr const char* kLocalAddress = "127.0.0.1";
constexpr const char* kLocalPort = "51080";
constexpr const char* kNetworkServices[] = {"Ethernet", "Wi-Fi"};

void switchProxyOff(const char* service) {
    ProcessHelper::execute({"/usr/sbin/networksetup", "-setsocksfirewallproxystate", service, "off"});
}

// Where networksetup keeps the proxy it was told to set, found the way the tool finds it.
std::string proxyStatePath() {
    std::string base = platform::env::get("XDG_STATE_HOME");
    if (base.empty()) {
        std::string home = platform::env::get("HOME");
        if (home.empty()) {
            if (const passwd* entry = ::getpwuid(::geteuid())) home = entry->pw_dir;
        }
        base = home + "/.local/state";
    }
    return base + "/zephyrmont/socks-proxy.json";
}

std::optional<platform::Json> readProxyState() {
    std::ifstream file(proxyStatePath(), std::ios::binary);
    if (!file) return std::nullopt;
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return platform::Json::parse(text);
}

// A killed run, or one whose desktop session ended before it (logout, shutdown), leaves the desktop
// pointing at a port nothing serves, and the record says so: put back what was there.
void restoreStaleProxy() {
    const auto state = readProxyState();
    if (!state) return;
    for (const char* service : kNetworkServices) {
        const auto entry = (*state)["services"][service];
        if (!entry["enabled"].boolean() || entry["host"].text() != kLocalAddress || entry["port"].text() != kLocalPort) {
            continue;
        }
        drivers::printLine(std::string("switching off the SOCKS proxy of ") + service + " that an earlier run left on");
        switchProxyOff(service);
    }
}
}  // namespace

std::mutex ShadowProxyDriver::proxyMutex_;

ShadowProxyDriver::ShadowProxyDriver() : TunnelProcessDriver({{"Starting DNS Cache CleanUp", VPNStatus::CONNECTED}}) {
    base_command = {ProcessHelper::Assets::install(ProcessHelper::Assets::Index::Shadow).first};
    static std::once_flag restored;
    std::call_once(restored, restoreStaleProxy);
}

std::vector<std::string> ShadowProxyDriver::commonCommand(const std::string& server, const std::string& port,
                                                          const std::string& password, const std::string& method) {
    password_ = password;
    std::vector<std::string> result = base_command;
    result.insert(result.end(), {"-s", server, "-p", port, "-b", kLocalAddress, "-l", kLocalPort, "-k", "-", "-m",
                                 method, "--dns=8.8.4.4:53"});
    // The tool switches the proxy back itself when it ends, so a program killed with the proxy on
    // does not leave it pointing at a closed port.
    if (const std::string networksetup = platform::resolveCommand("/usr/sbin/networksetup"); !networksetup.empty()) {
        result.push_back("--networksetup=" + networksetup);
    }
    return result;
}

bool ShadowProxyDriver::start() {
    {
        std::lock_guard lock(proxyMutex_);
        stopped_ = false;
    }
    return startProcess(base_command.front(), password_);
}

void ShadowProxyDriver::afterMarker(VPNStatus) {
    std::lock_guard lock(proxyMutex_);
    if (stopped_) return;
    for (const char* service : kNetworkServices) {
        ProcessHelper::execute({"/usr/sbin/networksetup", "-setsocksfirewallproxy", service, kLocalAddress, kLocalPort});
    }
}

bool ShadowProxyDriver::disconnect() {
    {
        std::lock_guard lock(proxyMutex_);
        stopped_ = true;
        for (const char* service : kNetworkServices) switchProxyOff(service);
    }
    if (!process) return false;
    process->terminate();
    return true;
}
