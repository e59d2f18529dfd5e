#pragma once
// Driver of the "shadowsocks" service: the local proxy tool in Shadowsocks mode, with the
// system SOCKS proxy pointed at it while it runs.
#include <string>
#include <vector>

#include "drivers/ShadowProxyDriver.h"

class Shadowsocks : public ShadowProxyDriver {
public:
    static Shadowsocks& shared();

    const std::string serviceName = "Shadowsocks";

    // False when the tool cannot start; a server field without its form reports DISCONNECTED
    // and starts nothing.
    bool connect(const std::string& server, const std::string& port, const std::string& password,
                 const std::string& method);

private:
    Shadowsocks() = default;
};
