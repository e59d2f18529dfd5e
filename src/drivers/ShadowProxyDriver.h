#pragma once
// What the Shadowsocks and ShadowsocksR drivers share: the "shadow" tool serving a SOCKS proxy
// on 127.0.0.1:51080, and the system proxy switched on at its marker and off at every stop.
#include <string>
#include <vector>

#include "drivers/TunnelProcessDriver.h"

class ShadowProxyDriver : public TunnelProcessDriver {
public:
    std::vector<std::string> base_command;

    bool start();
    // Switches the proxy off on both services, then terminates the tool; true when a process
    // handle is stored.
    bool disconnect() override;

protected:
    ShadowProxyDriver();
    // base_command, then the options every mode shares, up to and including the resolver.
    std::vector<std::string> commonCommand(const std::string& server, const std::string& port,
                                           const std::string& password, const std::string& method) const;
    void afterMarker(VPNStatus status) override;
};
