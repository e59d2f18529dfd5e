#pragma once
// Driver of the "vpn connect" service: the local proxy tool in ShadowsocksR mode, with the
// system SOCKS proxy pointed at it while it runs.
#include <string>
#include <vector>

#include "drivers/ShadowProxyDriver.h"

class ShadowsocksR : public ShadowProxyDriver {
public:
    static ShadowsocksR& shared();

    const std::string serviceName = "VPN Connect";

    // False when the tool cannot start; a server field without its form reports DISCONNECTED
    // and starts nothing.
    bool connect(const std::string& server, const std::string& port, const std::string& password,
                 const std::string& method, const std::string& obfs, const std::string& protocol);

private:
    ShadowsocksR() = default;
};
