// A raw DNS reply through the answer parser.
#include <cstddef>
#include <cstdint>

#include "platform/DnsClient.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto result = platform::dns::parseReply(data, size);
    // A failed parse gives no answers.
    if (!result.ok() && !result.answers.empty()) __builtin_trap();
    return 0;
}
