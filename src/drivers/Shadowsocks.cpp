#include "drivers/Shadowsocks.h"

#include "drivers/ServerFields.h"

Shadowsocks& Shadowsocks::shared() {
    // Never destroyed: process threads may still report while the application exits.
    static Shadowsocks* const instance = new Shadowsocks();
    return *instance;
}

bool Shadowsocks::connect(const std::string& server, const std::string& port, const std::string& password,
                          const std::string& method) {
    using drivers::ServerFieldKind;
    // A refused field ends as a tool that exits at once does; nothing is started.
    if (!drivers::acceptServerFields(serviceName, {{"Address", server, ServerFieldKind::Address},
                                                   {"Port", port, ServerFieldKind::Port},
                                                   {"Encryption", method, ServerFieldKind::Method}})) {
        EventHandler(VPNStatus::DISCONNECTED);
        return false;
    }
    command = commonCommand(server, port, password, method);
    command.insert(command.end(), {"-t", "ss"});
    return start();
}
