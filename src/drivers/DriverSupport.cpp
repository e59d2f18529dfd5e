#include "drivers/DriverSupport.h"

#include "platform/Output.h"

namespace drivers {

void printLine(const std::string& text) { platform::printLine(text); }

}  // namespace drivers
