#pragma once
// A backend reply with a catalogue of any size: the five services, each with the same number of
// countries and servers, every server with the members a driver reads.
#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace bench {

inline constexpr int kCatalogueServices = 5;

inline nlohmann::ordered_json catalogueReply(int countriesPerService, int serversPerCountry) {
    nlohmann::ordered_json root;
    root["User"] = {{"Status", "OK"}, {"Expire", "2030-01-01"}};
    root["Settings"] = {{"WebsiteUrl", "https://example.net"}, {"MacVersion", "12"}, {"MacForceUpdate", "false"}};
    const char* names[kCatalogueServices] = {"OpenVPN", "Cisco", "VPN Connect", "Shadowsocks", "L2TP"};
    auto services = nlohmann::ordered_json::array();
    int serial = 0;
    for (const char* name : names) {
        nlohmann::ordered_json countries = nlohmann::ordered_json::object();
        for (int c = 0; c < countriesPerService; ++c) {
            auto servers = nlohmann::ordered_json::array();
            for (int s = 0; s < serversPerCountry; ++s, ++serial) {
                servers.push_back({{"ServerName", "Server " + std::to_string(serial)},
                                   {"Recommended", s % 7 == 0 ? "yes" : "no"},
                                   {"_gid", "C" + std::to_string(c)},
                                   {"_order", s},
                                   {"Address", "host" + std::to_string(serial) + ".example.net"},
                                   {"Port", 8388 + s},
                                   {"Password", "pw-" + std::to_string(serial)},
                                   {"Encryption", "aes-256-gcm"},
                                   {"Obfs", "plain"},
                                   {"Protocol", "origin"},
                                   {"Secret", "shared-secret"},
                                   {"Profile", "http://example.net/profiles/" + std::to_string(serial) + ".ovpn"}});
            }
            countries["Country " + std::to_string(c)] = std::move(servers);
        }
        services.push_back({{"name", name}, {"Recommended", true}, {"countries", std::move(countries)}});
    }
    root["Services"] = std::move(services);
    return root;
}

}  // namespace bench
