#include "Controllers/ApplicationMain.h"

#include <memory>

#include "Controllers/AppDelegate.h"
#include "Controllers/PasswordPromptWiring.h"
#include "Controllers/TavixWindowController.h"
#include "drivers/ProcessHelperExecutor.h"
#include "ui/Application.h"

namespace Controllers {

int applicationMain(int argc, char** argv) {
    ui::Application app(argc, argv);
    app.setDelegate(std::make_shared<AppDelegate>());
    installPasswordPrompt();
    ProcessHelper::Executor::setTerminateHandler([] {
        if (auto* application = ui::Application::shared()) application->terminate();
    });

    // Kept for the life of the process, like the storyboard's window controller.
    static std::shared_ptr<TavixWindowController> windowController = std::make_shared<TavixWindowController>();
    windowController->showWindow();
    return app.run();
}

}  // namespace Controllers
