#pragma once
// A real ss-server on 127.0.0.1 for a test, gone with the object. The same server the demo runs.
#include <string>

#include "ShadowsocksServerProcess.h"

namespace e2e {

class ShadowsocksServer : public demobackend::ShadowsocksServerProcess {
public:
    explicit ShadowsocksServer(std::string password = "loopback secret", std::string method = "aes-256-gcm")
        : ShadowsocksServerProcess(std::move(password), std::move(method)) {}

    // Why a Shadowsocks test cannot run here (empty when it can): shadowsocks-libev missing.
    static std::string missingTools();
};

}  // namespace e2e
