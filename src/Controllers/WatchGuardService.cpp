#include "Controllers/WatchGuardService.h"

WatchGuardService& WatchGuardService::shared() {
    static WatchGuardService* instance = new WatchGuardService();
    return *instance;
}

void WatchGuardService::start() { started = true; }
