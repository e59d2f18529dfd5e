#pragma once
// Driver of the "openvpn" service: the OpenVPN client with a profile and a credentials file.
#include <string>
#include <string_view>
#include <vector>

#include "drivers/ProcessHelper.h"
#include "drivers/TunnelProcessDriver.h"

// A backend's profile reduced to what a client needs. openvpn runs as root, and whoever answers
// the backend's plain HTTP writes the profile, so nothing in it may name a file, a command, a
// library or a folder: kept directives are written anew one per line, files come only as inline
// blocks, and everything else is left out.
struct OpenVpnProfile {
    std::string text;
    std::vector<std::string> dropped;  // each left-out directive or block, as it came

    static OpenVpnProfile filter(std::string_view profile);
};

class OpenVPN : public TunnelProcessDriver {
public:
    static OpenVPN& shared();

    const std::string serviceName = "OpenVPN";

    // Writes "creds" and the filtered profile as "openvpn.conf" (0600, one line on standard
    // output per dropped directive), then starts the client. False when a file cannot be written
    // (nothing is started then) or the client cannot start.
    bool connect(const std::string& profile);
    bool start();
    // Stops the client and removes "creds"; false before any start.
    bool disconnect() override;

private:
    OpenVPN();
    // "creds" goes when the client ends or is stopped.
    void afterExit() override;

    const std::string credsPath_ = ProcessHelper::temporaryPath("creds");
};
