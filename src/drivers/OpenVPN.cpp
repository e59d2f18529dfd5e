#include "drivers/OpenVPN.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/SharedPreferences.h"
#include "drivers/ProcessHelper.h"

namespace {

// Replaces the file's content in place. The file holds a password, so it is made private to the
// user even when an earlier run left it readable. Empty on success, else the reason.
std::string writePrivateFile(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return path + ": " + std::strerror(errno);
    std::string error;
    if (::fchmod(fd, 0600) != 0) error = path + ": " + std::strerror(errno);
    std::size_t done = 0;
    while (error.empty() && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = path + ": " + std::strerror(errno);
        else done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && error.empty()) error = path + ": " + std::strerror(errno);
    return error;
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
