#pragma once
// A whole provider for an end-to-end run of the program, all on this machine: the demo backend
// (sign-in with real encrypted replies, catalogue, OpenVPN profile), dnsmasq publishing it under a
// panel name, a real ss-server behind the Shadowsocks servers and, when asked for, a real openvpn
// server in a namespace of its own whose profile the backend serves. The OpenVPN server needs the
// test's private network (enterPrivateNetwork first).
#include <memory>
#include <string>

#include "DemoBackend.h"
#include "OpenVpnServerInNamespace.h"
#include "PanelDnsServer.h"
#include "ShadowsocksServer.h"

namespace e2e {

class Provider {
public:
    struct Options {
        demobackend::Account account;  // demo / demo
        bool openVpn = false;
        std::string panelName = "panel.e2e.test";
    };

    explicit Provider(Options options);
    Provider() : Provider(Options{}) {}
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;

    bool ready() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // Points the program in this process at the provider through its overrides (resolver, panel
    // name, fall-back endpoint), and keeps the proxy stand-in away from any desktop session.
    void pointProgramHere() const;

    const demobackend::Account& account() const { return options_.account; }
    demobackend::DemoBackend& backend() { return *backend_; }
    ShadowsocksServer& shadowsocks() { return *shadowsocks_; }
    // Null unless asked for.
    OpenVpnServerInNamespace* openVpn() { return openVpn_.get(); }
    const std::string& resolver() const { return resolver_; }

private:
    Options options_;
    std::unique_ptr<ShadowsocksServer> shadowsocks_;
    std::unique_ptr<OpenVpnServerInNamespace> openVpn_;
    std::unique_ptr<demobackend::DemoBackend> backend_;
    std::unique_ptr<demobackend::PanelDnsServer> dns_;
    std::string resolver_;
    std::string error_;
};

}  // namespace e2e
