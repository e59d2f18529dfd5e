#include "core/DataAdapter.h"

#include <iterator>

#include "core/StaticContext.h"
#include "platform/TextDecoding.h"

namespace {

std::vector<platform::Json> services() {
    if (!StaticContext::apiResponse) return {};
    return (*StaticContext::apiResponse)["Services"].list();
}

}  // namespace

std::vector<std::string> DataAdapter::getServiceNames() {
    std::vector<std::string> names;
    for (const auto& service : services()) names.push_back(service["name"].text());
    return names;
}

platform::Json DataAdapter::getService(const std::string& name) {
    const auto all = services();
    for (const auto& service : all) {
        if (service["name"].text() == name) return service;
    }
    return {};
}

std::vector<std::string> DataAdapter::getCountries(const std::string& name) {
    auto members = getService(name)["countries"].map();
    std::vector<std::string> keys;
    keys.reserve(members.size());
    for (auto& [key, servers] : members) keys.push_back(std::move(key));
    return keys;
}

std::vector<platform::Json> DataAdapter::getServers(const std::string& name, const std::string& country) {
    // A member lookup finds the same first member of that name as walking the map would, without
    // copying every country of the service for each call.
    return getService(name)["countries"][country].list();
}

std::vector<platform::Json> DataAdapter::getAllServers(const std::string& name) {
    std::vector<platform::Json> all;
    for (const auto& [country, servers] : getService(name)["countries"].map()) {
        auto list = servers.list();
        all.insert(all.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
    }
    return all;
}

platform::Json DataAdapter::getDefaultService() {
    const auto all = services();
    return all.empty() ? platform::Json() : all.front();
}

std::optional<std::string> DataAdapter::getServiceIcon(const std::string& name) {
    const std::string lowered = platform::lowercased(name);
    if (lowered == "cisco") return "ic_cisco";
    if (lowered == "vpn connect") return "ic_vpnconnect";
    if (lowered == "openvpn") return "ic_openvpn";
    if (lowered == "shadowsocks") return "shadowsocks";
    if (lowered == "l2tp") return "ipsec";
    return std::nullopt;
}
