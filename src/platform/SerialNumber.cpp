#include "platform/SerialNumber.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string_view>

namespace platform {
namespace {

// First line of a small file without surrounding white space; empty when unreadable.
std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    if (!in) return {};
    std::string line;
    std::getline(in, line);
    const auto begin = line.find_first_not_of(" \t\r\n\v\f");
    if (begin == std::string::npos) return {};
    const auto end = line.find_last_not_of(" \t\r\n\v\f");
    return line.substr(begin, end - begin + 1);
}

// Texts that firmware leaves in the serial field when the maker filled in none. Sent as they
// are, they would give many machines one id.
bool isPlaceholderSerial(const std::string& serial) {
    if (std::all_of(serial.begin(), serial.end(), [](char c) { return c == '0'; })) return true;  // blank, "0", "0000"
    static constexpr std::string_view placeholders[] = {
        "to be filled by o.e.m.", "to be filled by oem", "default string", "none",
        "system serial number",   "chassis serial number", "not specified", "not applicable",
        "not available",          "n/a",                   "0123456789",    "oem",
        "o.e.m.",
    };
    std::string lower(serial);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(std::begin(placeholders), std::end(placeholders), lower) != std::end(placeholders);
}

}  // namespace

std::string serialNumberFrom(const std::string& productSerialPath, const std::string& machineIdPath) {
    std::string serial = firstLine(productSerialPath);
    if (isPlaceholderSerial(serial)) serial = firstLine(machineIdPath);
    return serial;
}

std::string serialNumber() { return serialNumberFrom("/sys/class/dmi/id/product_serial", "/etc/machine-id"); }

}  // namespace platform
