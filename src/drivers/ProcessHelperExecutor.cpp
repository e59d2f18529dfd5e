#include "drivers/ProcessHelperExecutor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/Bundle.h"
#include "platform/Environment.h"
#include "platform/Files.h"
#include "platform/Output.h"
#include "platform/Process.h"
#include "platform/RootSafety.h"
#include "platform/RootSession.h"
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

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The user's script named by the relaunch, removed only when it is a regular file named
// "executor.sh" that belongs to the user who ran sudo, in a folder of that user.
void removeRelaunchScript() {
    const std::string path = platform::env::relaunchScript();
    const char* sudoUid = std::getenv("SUDO_UID");
    if (path.empty() || path.front() != '/' || !sudoUid || ::geteuid() != 0) return;
    const auto slash = path.rfind('/');
    if (path.substr(slash + 1) != "executor.sh") return;
    const uid_t owner = static_cast<uid_t>(std::strtoul(sudoUid, nullptr, 10));
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return;
    struct stat folderStat {};
    struct stat fileStat {};
    if (::fstat(dir, &folderStat) == 0 && folderStat.st_uid == owner &&
        ::fstatat(dir, "executor.sh", &fileStat, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(fileStat.st_mode) &&
        fileStat.st_uid == owner) {
        ::unlinkat(dir, "executor.sh", 0);
    }
    ::close(dir);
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

void ProcessHelper::Executor::remove() {
    std::remove(scriptPath().c_str());
    removeRelaunchScript();
}

std::vector<std::string> ProcessHelper::Executor::relaunchCommand(const std::string& executable) {
    std::vector<std::string> command{"/usr/bin/env"};
    const auto pass = [&command](const char* name, const std::string& value) {
        if (!value.empty()) command.push_back(std::string(name) + "=" + value);
    };
    for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE",
                             "ZEPHYRMONT_RESOLVER", "ZEPHYRMONT_PANEL_DNS_NAME", "ZEPHYRMONT_DEFAULT_ENDPOINT",
                             "ZEPHYRMONT_ASSETS_DIR", "ZEPHYRMONT_STANDINS_DIR"}) {
        pass(name, platform::env::get(name));
    }
    // Only a display kind the root instance draws through; any other would be refused there.
    if (const std::string kind = platform::env::get("QT_QPA_PLATFORM"); platform::isRootDisplayKind(kind)) {
        pass("QT_QPA_PLATFORM", kind);
    }
    // Without XAUTHORITY the X cookie is in the user's home, which root's HOME no longer names.
    if (platform::env::get("XAUTHORITY").empty() && !platform::env::get("HOME").empty()) {
        const std::string cookie = platform::env::get("HOME") + "/.Xauthority";
        if (fileExists(cookie)) pass("XAUTHORITY", cookie);
    }
    pass(platform::env::kRelaunchScript, scriptPath());
    command.push_back(executable);
    return command;
}

bool ProcessHelper::Executor::launchAsRoot(const std::string& executable) {
    if (executable.empty() || !platform::isOwnPrivateFile(scriptPath())) return false;
    // Whoever can change the program, or a folder above it, would have their code run as root.
    if (const auto problem = platform::rootTrustProblem(executable); !problem.empty()) {
        platform::printErrorLine("zephyrmont: not restarting " + executable + " as root: " + problem +
                                 "; install it where only root can change it (bash scripts/run installs it to "
                                 "/opt/zephyrmont)");
        return false;
    }
    std::vector<std::string> argv{scriptPath()};
    const auto command = relaunchCommand(executable);
    argv.insert(argv.end(), command.begin(), command.end());
    return platform::launchDetached(argv, heldPassword().value_or("") + "\n");
}

void ProcessHelper::Executor::relaunch() {
    launchAsRoot(platform::bundle::executablePath());
    std::function<void()> terminate;
    {
        std::lock_guard lock(state().mutex);
        terminate = state().terminate;
    }
    if (terminate) terminate();
}
