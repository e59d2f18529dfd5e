#include "Controllers/ApplicationMain.h"

#include <unistd.h>

#include <memory>
#include <optional>

#include "Controllers/AppDelegate.h"
#include "Controllers/FlagImages.h"
#include "Controllers/PasswordPromptWiring.h"
#include "Controllers/TavixWindowController.h"
#include "drivers/ProcessHelperExecutor.h"
#include "platform/Environment.h"
#include "platform/SessionUser.h"
#include "platform/TemporaryDirectory.h"
#include "ui/Application.h"

namespace Controllers {

std::string reopenSocketPath() {
    const std::string runtime = platform::env::get("XDG_RUNTIME_DIR");
    if (!runtime.empty()) return runtime + "/zephyrmont.sock";
    const std::string relaunchedFrom = platform::env::relaunchScript();
    if (platform::sessionUserOfRoot() && !relaunchedFrom.empty()) {
        return relaunchedFrom.substr(0, relaunchedFrom.rfind('/') + 1) + "zephyrmont.sock";
    }
    return platform::temporaryDirectory() + "zephyrmont.sock";
}

int applicationMain(int argc, char** argv) {
    ui::Application app(argc, argv);
    const std::string socketPath = reopenSocketPath();
    if (ui::Application::notifyRunningInstance(socketPath, platform::sessionUserOfRoot())) return 0;

    app.setDelegate(std::make_shared<AppDelegate>());
    // The pages show servers' flags by region code through the image catalogue.
    registerFlagImages();
    app.handleTerminationSignals();
    installPasswordPrompt();
    ProcessHelper::Executor::setTerminateHandler([] {
        if (auto* application = ui::Application::shared()) application->terminate();
    });
    // Only the instance that stays (the root one) answers later starts; the user's instance
    // ends as soon as it has relaunched.
    if (::geteuid() == 0) app.listenForReopen(socketPath, platform::sessionUserOfRoot());

    // Kept for the life of the process, like the storyboard's window controller.
    static std::shared_ptr<TavixWindowController> windowController = std::make_shared<TavixWindowController>();
    windowController->showWindow();
    return app.run();
}

}  // namespace Controllers
