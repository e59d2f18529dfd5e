#pragma once
// Driver of the "openvpn" service: the OpenVPN client with a profile and a credentials file.
#include <string>

#include "drivers/TunnelProcessDriver.h"

class OpenVPN : public TunnelProcessDriver {
public:
    static OpenVPN& shared();

    const std::string serviceName = "OpenVPN";

    // Writes "creds" and "openvpn.conf" (0600), then starts the client. False when a file
    // cannot be written (nothing is started then) or the client cannot start.
    bool connect(const std::string& profile);
    bool start();
    bool disconnect() override;

private:
    OpenVPN();
};
