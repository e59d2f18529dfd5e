#include "platform/Output.h"

#include <cstdio>
#include <string>

namespace platform {

void printLine(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    // One locked stdio call per line: a line of another thread can only come before or after it.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace platform
