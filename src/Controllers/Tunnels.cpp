#include "Controllers/Tunnels.h"

#include "core/StaticContext.h"
#include "drivers/OpenConnect.h"
#include "drivers/OpenVPN.h"
#include "drivers/Shadowsocks.h"
#include "drivers/ShadowsocksR.h"
#include "drivers/SystemVPN.h"

namespace Controllers {

std::vector<VPNControlProtocol*> tunnelDrivers() {
    return {&OpenVPN::shared(), &OpenConnect::shared(), &ShadowsocksR::shared(), &Shadowsocks::shared(),
            &SystemVPN::shared()};
}

bool hasTunnel(VPNControlProtocol& driver) {
    if (auto* process = dynamic_cast<TunnelProcessDriver*>(&driver)) {
        return process->process && process->process->isRunning();
    }
    if (&driver == &SystemVPN::shared()) return &driver == StaticContext::activeVpn && StaticContext::connectionState != 0;
    return false;
}

void stopTunnelsExcept(VPNControlProtocol* keep) {
    for (VPNControlProtocol* driver : tunnelDrivers()) {
        if (driver != keep && hasTunnel(*driver)) driver->disconnect();
    }
}

void stopEveryTunnel() {
    if (StaticContext::activeVpn) StaticContext::activeVpn->disconnect();
    stopTunnelsExcept(StaticContext::activeVpn);
}

}  // namespace Controllers
