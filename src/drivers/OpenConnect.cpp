#include "drivers/OpenConnect.h"

#include <csignal>

#include "core/SharedPreferences.h"
#include "drivers/ProcessHelper.h"
#include "drivers/ServerFields.h"

OpenConnect& OpenConnect::shared() {
    // Never destroyed: process threads may still report while the application exits.
    static OpenConnect* const instance = new OpenConnect();
    return *instance;
}

OpenConnect::OpenConnect()
    : TunnelProcessDriver({{"add net default", VPNStatus::CONNECTED},
                           {"username", VPNStatus::CONNECTING},
                           {"E=900", VPNStatus::ERROR},
                           {"Failed to connect", VPNStatus::ERROR}}) {
    const auto tool = ProcessHelper::Assets::install(ProcessHelper::Assets::Index::OpenConnect).first;
    // Without the system's trust the certificate question always comes, so the "yes" on the first
    // input line answers it for every server, and the password line is always the password.
    base_command = {tool, "--script=" + ProcessHelper::temporaryPath("vpnc-script"), "--pfs", "--no-system-trust"};
}

void OpenConnect::connect(const std::string& server) {
    // A refused address fails as the client's own failure would.
    if (!drivers::acceptServerFields(serviceName, {{"Address", server, drivers::ServerFieldKind::AddressOrHttpsUrl}})) {
        EventHandler(VPNStatus::ERROR);
        return;
    }
    command = base_command;
    command.push_back("--user=" + SharedPreferences::shared().getText("USERNAME"));
    // Whatever the server text is, the client reads it as the server and never as an option.
    command.push_back("--");
    command.push_back(server);
    start();
}

bool OpenConnect::start() {
    const std::string password = SharedPreferences::shared().getText("PASSWORD");
    return startProcess(command.front(), "yes\n" + password + "\n");
}

bool OpenConnect::disconnect() { return stopProcess(SIGINT); }
