#pragma once
// Process-wide state, read and written on the main thread only.
#include <optional>
#include <string>

#include "platform/Json.h"

class VPNControlProtocol;

class StaticContext {
public:
    StaticContext() = delete;

    static inline std::optional<platform::Json> apiResponse;  // last accepted backend reply
    static inline std::string selectedService;
    static inline std::string selectedCountry;
    static inline platform::Json selectedServer;         // JSON null until chosen
    static inline long connectionState = 0;               // 0 idle, 1 connecting, 2 connected
    static inline VPNControlProtocol* activeVpn = nullptr;  // one of the shared drivers; never cleared
    static inline bool updateShown = false;
    static inline bool messageShown = false;
};
