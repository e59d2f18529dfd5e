// The program as main.cpp starts it, with a probe watching for the login page's first paint.
#include "Controllers/ApplicationMain.h"
#include "Controllers/TavixWindowController.h"
#include "Probe.h"
#include "platform/Dispatch.h"
#include "ui/Window.h"

int main(int argc, char** argv) {
    startupbench::Probe* probe = nullptr;
    // The probe needs the application, which applicationMain makes; the first main-queue turn
    // comes after it.
    platform::MainQueue::async([&probe] {
        probe = new startupbench::Probe([]() -> QWidget* {
            const auto windows = ui::Window::allWindows();
            if (windows.empty()) return nullptr;
            auto* controller = dynamic_cast<TavixWindowController*>(windows.front()->windowController());
            if (!controller || controller->currentPage != Pages::Login || !controller->contentViewController()) return nullptr;
            return controller->contentViewController()->view();
        });
    });
    return Controllers::applicationMain(argc, argv);
}
