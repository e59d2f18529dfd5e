/*
 * Builds the provider's parts in dependency order. The Shadowsocks server comes first, then the
 * optional OpenVPN server, then the backend, which is handed the Shadowsocks peer and the profile.
 * Last comes the DNS server publishing the backend's login endpoint. The first part that is not
 * ready sets error_ and stops the build, leaving the later parts null.
 */
#include "Provider.h"

#include <stdlib.h>

namespace e2e {

Provider::Provider(Options options) : options_(std::move(options)) {
    shadowsocks_ = std::make_unique<ShadowsocksServer>();
    if (!shadowsocks_->ready()) {
        error_ = shadowsocks_->error();
        return;
    }
    std::string profile = "client\nremote 127.0.0.1 9\n";
    if (options_.openVpn) {
        openVpn_ = std::make_unique<OpenVpnServerInNamespace>(options_.account.username, options_.account.password);
        if (!openVpn_->ready()) {
            error_ = openVpn_->error();
            return;
        }
        profile = openVpn_->clientProfile();
    }
    backend_ = std::make_unique<demobackend::DemoBackend>(
        options_.account,
        demobackend::ShadowsocksPeer{shadowsocks_->address(), shadowsocks_->port(), shadowsocks_->password(),
                                     shadowsocks_->method()},
        profile);
    dns_ = std::make_unique<demobackend::PanelDnsServer>(options_.panelName, backend_->loginEndpoint());
    if (!dns_->ready()) {
        error_ = dns_->error();
        return;
    }
    resolver_ = dns_->resolver();
}

void Provider::pointProgramHere() const {
    ::setenv("ZEPHYRMONT_RESOLVER", resolver_.c_str(), 1);
    ::setenv("ZEPHYRMONT_PANEL_DNS_NAME", options_.panelName.c_str(), 1);
    // Discovery finds the backend over DNS; the fall-back names it too, so nothing else is asked.
    if (backend_) ::setenv("ZEPHYRMONT_DEFAULT_ENDPOINT", backend_->loginEndpoint().c_str(), 1);
    // Clears the session and proxy variables in this process. A later
    // DesktopSession::pointProgramHere sets SUDO_UID again.
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "GSETTINGS_BACKEND", "SUDO_UID", "http_proxy", "HTTP_PROXY",
                             "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        ::unsetenv(name);
    }
}

}  // namespace e2e
