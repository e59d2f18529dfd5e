#include "drivers/OpenVPN.h"

#include <cstring>

#include "core/SharedPreferences.h"
#include "drivers/ProcessHelper.h"
#include "platform/Files.h"

namespace {

// The files hold a password, so they stay private to the user whatever an earlier run left.
// Empty on success, else the reason.
std::string writePrivateFile(const std::string& path, const std::string& bytes) {
    const int error = platform::writeWholeFile(path, bytes, 0600, true);
    return error == 0 ? std::string() : path + ": " + std::strerror(error);
}

}  // namespace

OpenVPN& OpenVPN::shared() {
    // Never destroyed: process threads may still report while the application exits.
    static OpenVPN* const instance = new OpenVPN();
    return *instance;
}

OpenVPN::OpenVPN()
    : TunnelProcessDriver({{"Initialization Sequence Completed", VPNStatus::CONNECTED},
                           {"Peer Connection Initiated", VPNStatus::CONNECTING},
                           {"Auth username is empty", VPNStatus::ERROR},
                           {"Exiting due to fatal error", VPNStatus::ERROR}}) {
    const auto tool = ProcessHelper::Assets::install(ProcessHelper::Assets::Index::OpenVPN).first;
    command = {tool, "--config", ProcessHelper::temporaryPath("openvpn.conf"), "--auth-user-pass",
               ProcessHelper::temporaryPath("creds")};
}

bool OpenVPN::connect(const std::string& profile) {
    const std::string credsPath = ProcessHelper::temporaryPath("creds");
    const std::string configPath = ProcessHelper::temporaryPath("openvpn.conf");
    const auto& preferences = SharedPreferences::shared();
    const std::string creds = preferences.getText("USERNAME") + "\n" + preferences.getText("PASSWORD");
    std::string error = writePrivateFile(credsPath, creds);
    if (error.empty()) error = writePrivateFile(configPath, profile);
    if (!error.empty()) {
        drivers::printLine(error);
        return false;
    }
    return start();
}

bool OpenVPN::start() { return startProcess(command.front(), std::nullopt); }

bool OpenVPN::disconnect() {
    if (!process) return false;
    process->terminate();
    return true;
}
