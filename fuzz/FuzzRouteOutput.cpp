// Output of "/sbin/route -n get default" through the gateway lookup, as the lookup sees it:
// only output that is UTF-8 reaches the matcher.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drivers/ResolveService.h"
#include "platform/TextDecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string output(reinterpret_cast<const char*>(data), size);
    if (!platform::isValidUtf8(output)) return 0;
    std::size_t previousEnd = 0;
    for (const auto& match : ResolveService::gatewayMatches(output)) {
        const auto groups = ResolveService::captureGroups(match, output);
        // A match is "gateway: ", the group, and a line feed, after the previous match.
        if (groups.size() != 2 || groups[0] != "gateway: " + groups[1] + "\n" || match[0]->first < previousEnd) {
            __builtin_trap();
        }
        previousEnd = match[0]->first + match[0]->second;
    }
    (void)ResolveService::gatewayIn(output);
    return 0;
}
