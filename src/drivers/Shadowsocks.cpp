#include "drivers/Shadowsocks.h"

Shadowsocks& Shadowsocks::shared() {
    // Never destroyed: process threads may still report while the application exits.
    static Shadowsocks* const instance = new Shadowsocks();
    return *instance;
}

bool Shadowsocks::connect(const std::string& server, const std::string& port, const std::string& password,
                          const std::string& method) {
    command = commonCommand(server, port, password, method);
    command.insert(command.end(), {"-t", "ss"});
    return start();
}
