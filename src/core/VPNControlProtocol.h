#pragma once
#include <functional>

#include "core/VPNStatus.h"

using VPNEventHandler = std::function<void(VPNStatus)>;

// What the rest of the application may ask of whichever driver is active.
class VPNControlProtocol {
public:
    virtual ~VPNControlProtocol() = default;

    // Asks the driver to stop its tunnel; does not wait. The process drivers answer whether a
    // process handle is stored. Safe to repeat, also on a driver that never started.
    virtual bool disconnect() = 0;
};
