/*
 * Checks that both shadowsocks-libev programs can be run, naming the first that cannot.
 */
#include "ShadowsocksServer.h"

#include <unistd.h>

namespace e2e {

std::string ShadowsocksServer::missingTools() {
    for (const char* tool : {"/usr/bin/ss-server", "/usr/bin/ss-local"}) {
        if (::access(tool, X_OK) != 0) return std::string(tool) + " is missing (scripts/setup installs shadowsocks-libev)";
    }
    return {};
}

}  // namespace e2e
