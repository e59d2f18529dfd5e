#include "platform/SerialNumber.h"

#include <fstream>
#include <sstream>

namespace platform {
namespace {

// First line of a small file without surrounding white space; empty when unreadable.
std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    if (!in) return {};
    std::string line;
    std::getline(in, line);
    const auto begin = line.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    const auto end = line.find_last_not_of(" \t\r\n");
    return line.substr(begin, end - begin + 1);
}

}  // namespace

std::string serialNumberFrom(const std::string& productSerialPath, const std::string& machineIdPath) {
    std::string serial = firstLine(productSerialPath);
    if (serial.empty()) serial = firstLine(machineIdPath);
    return serial;
}

std::string serialNumber() { return serialNumberFrom("/sys/class/dmi/id/product_serial", "/etc/machine-id"); }

}  // namespace platform
