// Output of a tunnel tool through a driver's chunk handling. The first byte picks the driver;
// the rest is cut into chunks at 0xFF bytes, which UTF-8 never holds, as the process runner
// would deliver them one after another.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "drivers/OpenConnect.h"
#include "drivers/OpenVPN.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Creating a driver installs its tool: keep that away from the user's temporary folder and
    // the real tools.
    static std::string scratch = "/tmp/zephyrmont-fuzz-XXXXXX";
    if (::mkdtemp(scratch.data()) == nullptr) std::abort();
    ::setenv("TMPDIR", scratch.c_str(), 1);
    ::setenv("ZEPHYRMONT_ASSETS_DIR", scratch.c_str(), 1);
    for (TunnelProcessDriver* driver : {static_cast<TunnelProcessDriver*>(&OpenVPN::shared()),
                                        static_cast<TunnelProcessDriver*>(&OpenConnect::shared())}) {
        driver->EventHandler = [](VPNStatus status) {
            if (status != VPNStatus::CONNECTING && status != VPNStatus::CONNECTED && status != VPNStatus::ERROR) {
                __builtin_trap();  // a chunk never reports the end of the process
            }
        };
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    TunnelProcessDriver& driver = data[0] % 2 == 0 ? static_cast<TunnelProcessDriver&>(OpenVPN::shared())
                                                   : static_cast<TunnelProcessDriver&>(OpenConnect::shared());
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    while (true) {
        const auto cut = rest.find('\xff');
        driver.handleOutputData(std::string(rest.substr(0, cut)));
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return 0;
}
