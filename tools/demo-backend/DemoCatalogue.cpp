/*
 * Builds the JSON the demo login returns: a signed-in reply holding settings and five services
 * whose servers point at this machine, and a refused reply with status Invalid and no services.
 * One builder sets the fields every server shares, and builders for each kind add addresses,
 * ports, secrets or a profile URL. ordered_json keeps keys in insertion order, so the dumped text
 * lists them as written here.
 */
#include "DemoCatalogue.h"

namespace demobackend {

namespace {

using Json = nlohmann::ordered_json;

Json settings(bool welcomeMessage) {
    Json s = {
        {"WebsiteUrl", "https://example.org/"},
        {"SupportUrl", "https://example.org/support"},
        {"TelegramUrl", "https://example.org/telegram"},
        {"ShopUrl", "https://example.org/shop"},
        {"LockedUrl", "https://example.org/locked"},
        {"ForgetAccountUrl", "https://example.org/forgot-password"},
        // Build 0: never newer than the running build, so no update is offered.
        {"MacVersion", "0"},
        {"MacForceUpdate", "false"},
        {"MacAppUrl", "https://example.org/download"},
    };
    // The title, message and URL are present only when a welcome message is asked for.
    if (welcomeMessage) {
        s["MacTitle"] = "Welcome to the Zephyrmont demo";
        s["MacMessage"] =
            "Every server here is on this machine. Shadowsocks connects through a local ss-server; "
            "the other services show how a failed or pending connection looks.";
        // The text "null", not a JSON null.
        s["MacUrl"] = "null";
    }
    return s;
}

// countries starts as an empty object that the caller fills, keyed by country name.
Json service(const std::string& name, bool recommended) {
    Json s = Json::object();
    s["name"] = name;
    s["Recommended"] = recommended;
    s["countries"] = Json::object();
    return s;
}

Json server(const std::string& name, bool recommended, const std::string& region, const Json& order) {
    Json s = Json::object();
    s["ServerName"] = name;
    s["Recommended"] = recommended;
    // Region codes are copied as given; the catalogue mixes cases such as "DE" and "de".
    s["_gid"] = region;
    s["_order"] = order;
    return s;
}

Json shadowsocksServer(const std::string& name, bool recommended, const std::string& region, const Json& order,
                       const ShadowsocksPeer& peer) {
    Json s = server(name, recommended, region, order);
    s["Address"] = peer.address;
    // The port goes out as text, so 1234 becomes "1234".
    s["Port"] = std::to_string(peer.port);
    s["Password"] = peer.password;
    s["Encryption"] = peer.method;
    return s;
}

Json openVpnServer(const std::string& name, bool recommended, const std::string& region, const Json& order,
                   const std::string& profileUrl) {
    Json s = server(name, recommended, region, order);
    // Every OpenVPN server names this machine and takes its settings from the shared profile URL.
    s["Address"] = "127.0.0.1";
    s["Profile"] = profileUrl;
    return s;
}

// Takes a copy and returns it with Address set or replaced.
Json withAddress(Json s, const std::string& address) {
    s["Address"] = address;
    return s;
}

}  // namespace

Json signedInReply(const CatalogueOptions& options) {
    const auto& ss = options.shadowsocks;
    const auto& profile = options.openVpnProfileUrl;
    Json shadowsocks = service("Shadowsocks", true);
    shadowsocks["countries"]["Germany"] =
        Json::array({shadowsocksServer("Frankfurt", true, "DE", 1, ss), shadowsocksServer("Berlin", false, "de", 2, ss)});
    shadowsocks["countries"]["Japan"] = Json::array({shadowsocksServer("Tokyo", false, "JP", 3, ss)});
    // Catalogues write "_order" as text too.
    shadowsocks["countries"]["Canada"] = Json::array({shadowsocksServer("Toronto", false, "CA", "4", ss)});

    Json openvpn = service("OpenVPN", false);
    openvpn["countries"]["Netherlands"] = Json::array({openVpnServer("Amsterdam", true, "NL", 1, profile)});
    openvpn["countries"]["United States"] = Json::array(
        {openVpnServer("New York", false, "US", 2, profile), openVpnServer("Los Angeles", false, "us", 3, profile)});

    // Nothing listens on the discard port: these show how a failed connection looks.
    Json cisco = service("Cisco", false);
    cisco["countries"]["Switzerland"] = Json::array({withAddress(server("Zurich", true, "CH", 1), "https://127.0.0.1:9")});
    cisco["countries"]["France"] = Json::array({withAddress(server("Paris", false, "FR", 2), "https://127.0.0.1:9")});

    // Carries the shadowsocks fields plus Obfs and Protocol.
    Json ssr = shadowsocksServer("Singapore", true, "SG", 1, ss);
    ssr["Obfs"] = "plain";
    ssr["Protocol"] = "origin";
    Json vpnConnect = service("VPN Connect", false);
    vpnConnect["countries"]["Singapore"] = Json::array({ssr});

    // An L2TP server on this machine, with a shared secret field.
    Json l2tpServer = withAddress(server("Stockholm", false, "SE", 1), "127.0.0.1");
    l2tpServer["Secret"] = "demo-shared-secret";
    Json l2tp = service("L2TP", false);
    l2tp["countries"]["Sweden"] = Json::array({l2tpServer});

    Json reply = Json::object();
    reply["User"]["Status"] = "OK";
    reply["Settings"] = settings(options.welcomeMessage);
    // Services appear in this order in the reply.
    reply["Services"] = Json::array({shadowsocks, openvpn, cisco, vpnConnect, l2tp});
    return reply;
}

Json refusedReply() {
    Json reply = Json::object();
    reply["User"]["Status"] = "Invalid";
    // A refused reply keeps the settings but never the welcome message.
    reply["Settings"] = settings(false);
    reply["Services"] = Json::array();
    return reply;
}

}  // namespace demobackend
