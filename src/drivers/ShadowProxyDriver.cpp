#include "drivers/ShadowProxyDriver.h"

#include "drivers/ProcessHelper.h"

namespace {
constexpr const char* kLocalAddress = "127.0.0.1";
constexpr const char* kLocalPort = "51080";
constexpr const char* kNetworkServices[] = {"Ethernet", "Wi-Fi"};
}  // namespace

ShadowProxyDriver::ShadowProxyDriver() : TunnelProcessDriver({{"Starting DNS Cache CleanUp", VPNStatus::CONNECTED}}) {
    base_command = {ProcessHelper::Assets::install(ProcessHelper::Assets::Index::Shadow).first};
}

std::vector<std::string> ShadowProxyDriver::commonCommand(const std::string& server, const std::string& port,
                                                          const std::string& password,
                                                          const std::string& method) const {
    std::vector<std::string> result = base_command;
    result.insert(result.end(), {"-s", server, "-p", port, "-b", kLocalAddress, "-l", kLocalPort, "-k", password,
                                 "-m", method, "--dns=8.8.4.4:53"});
    return result;
}

bool ShadowProxyDriver::start() { return startProcess(base_command.front(), std::nullopt); }

void ShadowProxyDriver::afterMarker(VPNStatus) {
    for (const char* service : kNetworkServices) {
        ProcessHelper::execute({"/usr/sbin/networksetup", "-setsocksfirewallproxy", service, kLocalAddress, kLocalPort});
    }
}

bool ShadowProxyDriver::disconnect() {
    for (const char* service : kNetworkServices) {
        ProcessHelper::execute({"/usr/sbin/networksetup", "-setsocksfirewallproxystate", service, "off"});
    }
    if (!process) return false;
    process->terminate();
    return true;
}
