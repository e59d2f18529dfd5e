#pragma once
#include <cstdint>
#include <string_view>

// The only thing a connection driver ever reports.
enum class VPNStatus : std::uint8_t { CONNECTING, CONNECTED, DISCONNECTED, ERROR };

constexpr std::string_view toString(VPNStatus status) {
    switch (status) {
        case VPNStatus::CONNECTING: return "CONNECTING";
        case VPNStatus::CONNECTED: return "CONNECTED";
        case VPNStatus::DISCONNECTED: return "DISCONNECTED";
        case VPNStatus::ERROR: return "ERROR";
    }
    return "";
}
