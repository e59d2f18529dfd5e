#pragma once
// Pieces every connection driver shares: the status callback slot and the line printer.
#include <mutex>
#include <string>
#include <utility>

#include "core/VPNControlProtocol.h"

// The driver's `EventHandler`: set on the main thread, called from worker and process threads.
// Assigning replaces the earlier callback; calling an empty slot reports nothing.
class EventHandlerSlot {
public:
    EventHandlerSlot& operator=(VPNEventHandler handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
        return *this;
    }
    explicit operator bool() const {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(handler_);
    }
    // Calls the callback outside the lock, so it may set a new one.
    void operator()(VPNStatus status) const {
        VPNEventHandler handler;
        {
            std::lock_guard lock(mutex_);
            handler = handler_;
        }
        if (handler) handler(status);
    }

private:
    mutable std::mutex mutex_;
    VPNEventHandler handler_;
};

namespace drivers {

// Writes text and one line feed to standard output as one piece.
void printLine(const std::string& text);

}  // namespace drivers
