#include "Controllers/AppDelegate.h"

#include "Controllers/Tunnels.h"
#include "ui/Window.h"

void AppDelegate::applicationDidFinishLaunching() {}

void AppDelegate::applicationWillTerminate() {
    // A tool that a replaced connect left running ends with the program too.
    Controllers::stopEveryTunnel();
}

bool AppDelegate::applicationSupportsSecureRestorableState() { return true; }

bool AppDelegate::applicationShouldHandleReopen(ui::Application& sender, bool hasVisibleWindows) {
    const auto windows = sender.windows();
    if (windows.empty()) return true;
    if (hasVisibleWindows) windows.front()->orderFront();
    else windows.front()->makeKeyAndOrderFront();
    return true;
}
