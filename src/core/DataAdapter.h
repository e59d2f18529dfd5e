#pragma once
// Readers of the service catalogue in the last accepted backend reply. No state, no cache: every
// call reads StaticContext::apiResponse afresh. Main thread only.
#include <optional>
#include <string>
#include <vector>

#include "platform/Json.h"

class DataAdapter {
public:
    DataAdapter() = delete;

    // The "name" of every service, in catalogue order (the empty text for a nameless one).
    static std::vector<std::string> getServiceNames();
    // The first service of that exact name, or JSON null.
    static platform::Json getService(const std::string& name);
    // The country keys of that service, each once, in the order of the reply.
    static std::vector<std::string> getCountries(const std::string& name);
    // The server records of that service and exact country key.
    static std::vector<platform::Json> getServers(const std::string& name, const std::string& country);
    // The server records of every country of that service, country after country in the order
    // of the reply: getServers of each key of getCountries, in one walk of the countries (a
    // lookup by key walks the members before it, so one per country would cost the square).
    static std::vector<platform::Json> getAllServers(const std::string& name);
    // The first service of the catalogue, or JSON null.
    static platform::Json getDefaultService();
    // The name of the application image for a service ("ic_cisco" for "Cisco"); nothing for an
    // unknown service. The window toolkit's image catalogue turns it into pixels.
    static std::optional<std::string> getServiceIcon(const std::string& name);
};
