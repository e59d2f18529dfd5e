#include "platform/Output.h"

#include <cstdio>
#include <string>

namespace platform {

namespace {

void writeLine(std::FILE* stream, std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    // One locked stdio call per line: a line of another thread can only come before or after it.
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

}  // namespace

void printLine(std::string_view text) { writeLine(stdout, text); }

void printErrorLine(std::string_view text) { writeLine(stderr, text); }

}  // namespace platform
