#pragma once
// A real openvpn server in a network namespace of its own, reached from the test's private
// network (see PrivateNetwork.h) over a veth pair. A throwaway CA and server certificate are made
// at start; the server asks for a user name and password and accepts only the given ones.
// clientProfile() is the profile a provider would serve for it. Everything goes with the object:
// the server, its namespace, the veth pair and the key material.
#include <memory>
#include <string>
#include <sys/types.h>

#include "support/TestEnv.h"

namespace platform {
class Process;
}

namespace e2e {

class OpenVpnServerInNamespace {
public:
    static constexpr const char* program = "/usr/sbin/openvpn";
    // The server's end of the veth pair, and the test's.
    static constexpr const char* linkServerAddress = "10.198.0.1";
    static constexpr const char* linkClientAddress = "10.198.0.2";
    // The server's address inside the tunnel: reachable only once the tunnel is up.
    static constexpr const char* tunnelServerAddress = "10.199.0.1";

    // Must run inside the test's private network. Check ready() and error() afterwards.
    OpenVpnServerInNamespace(std::string username, std::string password);
    ~OpenVpnServerInNamespace();
    OpenVpnServerInNamespace(const OpenVpnServerInNamespace&) = delete;
    OpenVpnServerInNamespace& operator=(const OpenVpnServerInNamespace&) = delete;

    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }
    std::string clientProfile() const { return clientProfile_; }
    // What the server printed so far (for failure messages).
    std::string log() const;
    pid_t serverPid() const;

    // Stops the server and removes the veth pair; safe to call twice.
    void stop();

    // Why this test cannot run here (empty when it can): openvpn, openssl or ip missing.
    static std::string missingTools();

private:
    bool makeKeys();
    bool startServer();
    bool linkNamespaces();

    std::string username_;
    std::string password_;
    testsupport::ScratchDir dir_;
    std::string clientProfile_;
    std::shared_ptr<platform::Process> server_;
    bool linked_ = false;
    bool ready_ = false;
    std::string error_;
};

}  // namespace e2e
