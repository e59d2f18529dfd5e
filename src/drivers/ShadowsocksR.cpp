#include "drivers/ShadowsocksR.h"

#include "drivers/ServerFields.h"

ShadowsocksR& ShadowsocksR::shared() {
    // Never destroyed: process threads may still report while the application exits.
    static ShadowsocksR* const instance = new ShadowsocksR();
    return *instance;
}

bool ShadowsocksR::connect(const std::string& server, const std::string& port, const std::string& password,
                           const std::string& method, const std::string& obfs, const std::string& protocol) {
    using drivers::ServerFieldKind;
    // A refused field ends as a tool that exits at once does; nothing is started.
    if (!drivers::acceptServerFields(serviceName, {{"Address", server, ServerFieldKind::Address},
                                                   {"Port", port, ServerFieldKind::Port},
                                                   {"Encryption", method, ServerFieldKind::Method},
                                                   {"Obfs", obfs, ServerFieldKind::Name},
                                                   {"Protocol", protocol, ServerFieldKind::Name}})) {
        EventHandler(VPNStatus::DISCONNECTED);
        return false;
    }
    command = commonCommand(server, port, password, method);
    command.insert(command.end(), {"-O", protocol, "-o", obfs, "-t", "ssr"});
    return start();
}
