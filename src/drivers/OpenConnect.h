#pragma once
// Driver of the "cisco" service: the OpenConnect client with its vpnc script.
#include <string>
#include <vector>

#include "drivers/TunnelProcessDriver.h"

class OpenConnect : public TunnelProcessDriver {
public:
    static OpenConnect& shared();

    std::vector<std::string> base_command;
    const std::string serviceName = "Cisco";

    // Starts the client for the server's address; a value that is not an address reports ERROR
    // and starts nothing.
    void connect(const std::string& server);
    bool start();
    // SIGINT to our own client, which then leaves cleanly (SIGKILL if it has not within the
    // grace); true when a process handle is stored.
    bool disconnect() override;

private:
    OpenConnect();
};
