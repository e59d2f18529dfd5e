#pragma once
// At most one tunnel tool runs: a connect first stops every other driver's tool, and the end of
// the program and a log-out stop them all.
#include <vector>

#include "core/VPNControlProtocol.h"

namespace Controllers {

// The five shared drivers, in the order the window controller wires them.
std::vector<VPNControlProtocol*> tunnelDrivers();

// Whether the driver has a tunnel to stop: the process drivers while their tool runs, the system
// VPN while it is the active driver and not idle (its service outlives any process of ours).
bool hasTunnel(VPNControlProtocol& driver);

// Stops every driver that has a tunnel, except `keep` (which may be null).
void stopTunnelsExcept(VPNControlProtocol* keep);

// Stops the active driver, if one was ever chosen, then every other driver that has a tunnel.
void stopEveryTunnel();

}  // namespace Controllers
