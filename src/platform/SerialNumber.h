#pragma once
// An identifier of this machine, sent to the backend as its device id.
#include <string>

namespace platform {

// The DMI product serial, else (missing, blank or a firmware placeholder such as "Default
// string") the systemd machine id, else the empty text. Read anew each call.
std::string serialNumber();

// The same from the given files (for tests).
std::string serialNumberFrom(const std::string& productSerialPath, const std::string& machineIdPath);

}  // namespace platform
