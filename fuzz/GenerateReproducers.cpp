// Writes the reproducers of mended faults that are too big to keep in the repository, one
// folder per fuzz target under the folder given.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "BackendFixture.h"

namespace {

void write(const std::filesystem::path& folder, const std::string& target, const std::string& name,
           const std::string& bytes) {
    std::filesystem::create_directories(folder / target);
    std::ofstream(folder / target / name, std::ios::binary) << bytes;
}

// A login reply whose object holds a member nested depth arrays deep, then another member: the
// ordered object copies the deep member recursively when it grows.
std::string deepReply(std::size_t depth) {
    return R"({"User":{"Status":"OK"},"a":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"b":0})";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <folder>\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    for (const char* target : {"reply_body", "json_readings", "dns_reply", "tool_output", "route_output"}) {
        std::filesystem::create_directories(folder / target);
    }
    write(folder, "reply_body", "deep-nesting-50000", backendfixture::envelope(deepReply(50000)));
    write(folder, "json_readings", "deep-nesting-50000", deepReply(50000));
    // A gateway line far longer than a recursive matcher's stack allows, alone and among the
    // other lines of the route output, and one without its line feed.
    const std::string longGateway = "gateway: " + std::string(30000, '1') + "\n";
    write(folder, "route_output", "long-gateway-line", longGateway);
    write(folder, "route_output", "long-gateway-line-in-output",
          "   route to: default\ndestination: default\n       mask: default\n    " + longGateway +
              "  interface: en0\n");
    write(folder, "route_output", "long-line-without-line-feed", "gateway: " + std::string(30000, '.'));
    // Many starts on one line that never ends in a line feed: each must not rescan the line.
    std::string starts;
    for (int i = 0; i < 20000; ++i) starts += "gateway: ";
    write(folder, "route_output", "many-starts-on-one-line", starts + "\r\n");
    return 0;
}
