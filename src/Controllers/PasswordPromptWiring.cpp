#include "Controllers/PasswordPromptWiring.h"

#include <future>
#include <string>

#include "Controllers/DialogTools.h"
#include "drivers/ProcessHelperExecutor.h"
#include "platform/Dispatch.h"

namespace Controllers {

void installPasswordPrompt() {
    ProcessHelper::Executor::setPasswordPrompt(
        [](const std::string& title, const std::string& message, const std::string& defaultValue) {
            if (platform::MainQueue::isMainThread()) return DialogTools::promptSecureText(title, message, defaultValue);
            // Windows live on the main thread only.
            auto answer = std::make_shared<std::promise<std::string>>();
            auto future = answer->get_future();
            platform::MainQueue::async([answer, title, message, defaultValue] {
                answer->set_value(DialogTools::promptSecureText(title, message, defaultValue));
            });
            return future.get();
        });
}

}  // namespace Controllers
