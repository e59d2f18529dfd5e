#include "ui/MainThreadOnly.h"

#include <cstdlib>
#include <string>

#include "platform/Dispatch.h"
#include "platform/Output.h"

namespace ui {

void requireMainThread(const char* what) {
    if (platform::MainQueue::isMainThread()) return;
    platform::printErrorLine(std::string(what) + " destroyed off the main thread");
    std::abort();
}

}  // namespace ui
