#include "Controllers/AppDelegate.h"

#include "core/StaticContext.h"
#include "core/VPNControlProtocol.h"
#include "ui/Window.h"

void AppDelegate::applicationDidFinishLaunching() {}

void AppDelegate::applicationWillTerminate() {
    if (StaticContext::activeVpn) StaticContext::activeVpn->disconnect();
}

bool AppDelegate::applicationSupportsSecureRestorableState() { return true; }

bool AppDelegate::applicationShouldHandleReopen(ui::Application& sender, bool hasVisibleWindows) {
    const auto windows = sender.windows();
    if (windows.empty()) return true;
    if (hasVisibleWindows) windows.front()->orderFront();
    else windows.front()->makeKeyAndOrderFront();
    return true;
}
