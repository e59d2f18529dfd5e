#include "drivers/DriverSupport.h"

#include <cstdio>

namespace drivers {

void printLine(const std::string& text) {
    // One write per line, so lines of concurrent process threads never interleave.
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace drivers
