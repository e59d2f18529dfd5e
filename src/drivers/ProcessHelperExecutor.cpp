#include "drivers/ProcessHelperExecutor.h"

#include <cstdio>
#include <mutex>
#include <optional>

#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/TextDecoding.h"

namespace {

struct State {
    std::mutex mutex;
    ProcessHelper::Executor::PasswordPrompt prompt;
    std::function<void()> terminate;
    std::optional<std::string> password;  // in memory only, for the test and the relaunch
};

State& state() {
    static State* const instance = new State();
    return *instance;
}

std::optional<std::string> heldPassword() {
    std::lock_guard lock(state().mutex);
    return state().password;
}

// Written through a new file renamed into place, so a link or another user's file found there
// is replaced, never written through.
bool writeScript(const std::string& path, const std::string& text) { return platform::replaceFile(path, text, 0700) == 0; }

}  // namespace

void ProcessHelper::Executor::setPasswordPrompt(PasswordPrompt prompt) {
    std::lock_guard lock(state().mutex);
    state().prompt = std::move(prompt);
}

void ProcessHelper::Executor::setTerminateHandler(std::function<void()> terminate) {
    std::lock_guard lock(state().mutex);
    state().terminate = std::move(terminate);
}

std::string ProcessHelper::Executor::scriptPath() { return ProcessHelper::temporaryPath("executor.sh"); }

std::string ProcessHelper::Executor::scriptText() { return "#!/bin/bash\nsudo -S -p \"\" \"$@\""; }

bool ProcessHelper::Executor::write(const std::string& password) {
    {
        std::lock_guard lock(state().mutex);
        state().password = password;
    }
    return writeScript(scriptPath(), scriptText());
}

bool ProcessHelper::Executor::test() {
    const auto password = heldPassword();
    // Only our own script, that nobody else can change, ever gets the password.
    if (!password || !platform::isOwnPrivateFile(scriptPath())) return false;
    const auto output = platform::runToCompletion({scriptPath(), "echo", testMarker}, *password + "\n");
    return output && platform::isValidUtf8(*output) && output->find(testMarker) != std::string::npos;
}

bool ProcessHelper::Executor::ensure() {
    if (!heldPassword()) {
        PasswordPrompt prompt;
        {
            std::lock_guard lock(state().mutex);
            prompt = state().prompt;
        }
        const std::string answer = prompt ? prompt("Password Required", "Please enter your password", "") : "";
        // An empty answer, confirmed or cancelled, leaves nothing on disk.
        if (answer.empty()) return false;
        std::lock_guard lock(state().mutex);
        state().password = answer;
    }
    if (!platform::isOwnPrivateFile(scriptPath())) writeScript(scriptPath(), scriptText());
    return test();
}

void ProcessHelper::Executor::remove() { std::remove(scriptPath().c_str()); }

void ProcessHelper::Executor::relaunch() {
    const std::string executable = platform::bundle::executablePath();
    if (!executable.empty() && platform::isOwnPrivateFile(scriptPath())) {
        platform::launchDetached({scriptPath(), executable}, heldPassword().value_or("") + "\n");
    }
    std::function<void()> terminate;
    {
        std::lock_guard lock(state().mutex);
        terminate = state().terminate;
    }
    if (terminate) terminate();
}
