#pragma once
// What the Shadowsocks and ShadowsocksR drivers share: the "shadow" tool serving a SOCKS proxy
// on 127.0.0.1:51080, and the system proxy switched on at its marker and off at every stop.
#include <mutex>
#include <string>
#include <vector>

#include "drivers/TunnelProcessDriver.h"

class ShadowProxyDriver : public TunnelProcessDriver {
public:
    std::vector<std::string> base_command;

    // Launches `command` with the password of the last connect on the tool's standard input.
    bool start();
    // Switches the proxy off on both services, then terminates the tool; true when a process
    // handle is stored.
    bool disconnect() override;

protected:
    // The first of the two to be made switches off a proxy that an earlier run of the program
    // left pointing at our port: no tunnel of ours serves it now.
    ShadowProxyDriver();
    // base_command, then the options every mode shares, up to and including the resolver and the
    // proxy tool the wrapper puts the proxy back with. The password is kept for start, which hands
    // it over on standard input: "-k" is followed by "-".
    std::vector<std::string> commonCommand(const std::string& server, const std::string& port,
                                           const std::string& password, const std::string& method);
    void afterMarker(VPNStatus status) override;

private:
    std::string password_;
    // Puts the proxy's "on" after a marker and "off" at a stop in one order, for both drivers
    // (there is one system proxy): a stop wins over a marker whose "on" has not run yet.
    static std::mutex proxyMutex_;
    bool stopped_ = false;  // guarded by proxyMutex_
};
