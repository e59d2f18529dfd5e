#include "drivers/ShadowsocksR.h"

ShadowsocksR& ShadowsocksR::shared() {
    // Never destroyed: process threads may still report while the application exits.
    static ShadowsocksR* const instance = new ShadowsocksR();
    return *instance;
}

bool ShadowsocksR::connect(const std::string& server, const std::string& port, const std::string& password,
                           const std::string& method, const std::string& obfs, const std::string& protocol) {
    command = commonCommand(server, port, password, method);
    command.insert(command.end(), {"-O", protocol, "-o", obfs, "-t", "ssr"});
    return start();
}
