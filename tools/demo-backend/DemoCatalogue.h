#pragma once
// The demo's sample backend reply: an account, the provider's settings and a catalogue of all
// five services in several countries. Every server address is on 127.0.0.1, and the links point
// under example.org (opened on request, never fetched).
#include <nlohmann/json.hpp>
#include <string>

namespace demobackend {

// Where the Shadowsocks servers of the catalogue point.
struct ShadowsocksPeer {
    std::string address = "127.0.0.1";
    int port = 0;
    std::string password;
    std::string method;
};

struct CatalogueOptions {
    ShadowsocksPeer shadowsocks;
    std::string openVpnProfileUrl;  // the "Profile" of every OpenVPN server
    bool welcomeMessage = false;    // a provider message shown once after sign-in
};

// The reply for an account in good standing ("OK"), with settings and catalogue.
nlohmann::ordered_json signedInReply(const CatalogueOptions& options);

// The reply for credentials the backend does not know: status "Invalid", settings, no services.
nlohmann::ordered_json refusedReply();

}  // namespace demobackend
