// The program as main.cpp starts it, with a probe watching for the first paint of its window and
// the first paint of the login page. The probe is installed as the application object is made
// (Qt's start-up hook), before the window can be shown, so the program itself needs no hook.
#include <QCoreApplication>

#include "Controllers/ApplicationMain.h"
#include "Controllers/TavixWindowController.h"
#include "Probe.h"
#include "ui/Window.h"

namespace {

QWidget* programWindow() {
    const auto windows = ui::Window::allWindows();
    return windows.empty() ? nullptr : windows.front();
}

QWidget* loginPage() {
    const auto windows = ui::Window::allWindows();
    if (windows.empty()) return nullptr;
    auto* controller = dynamic_cast<TavixWindowController*>(windows.front()->windowController());
    if (!controller || controller->currentPage != Pages::Login || !controller->contentViewController()) return nullptr;
    return controller->contentViewController()->view();
}

void installProbe() {
    new startupbench::Probe({{"first_paint", programWindow}, {"login_page", loginPage}});
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)

int main(int argc, char** argv) { return Controllers::applicationMain(argc, argv); }
