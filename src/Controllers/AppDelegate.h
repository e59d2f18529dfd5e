#pragma once
// The application delegate: closing the window leaves the program running; terminating stops
// the active tunnel and every other driver's tool that still runs.
#include "ui/Application.h"

class AppDelegate : public ui::ApplicationDelegate {
public:
    void applicationDidFinishLaunching() override;
    void applicationWillTerminate() override;
    bool applicationSupportsSecureRestorableState() override;
    bool applicationShouldHandleReopen(ui::Application& sender, bool hasVisibleWindows) override;
};
