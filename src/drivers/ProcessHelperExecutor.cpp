#include "drivers/ProcessHelperExecutor.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/Bundle.h"
#include "platform/Process.h"
#include "platform/TextDecoding.h"

extern char** environ;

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

bool writeScript(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0700) == 0;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n >= 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && ok;
}

// Starts argv with the password line already waiting on its standard input, and returns at once.
// The pipe is filled before this returns, so the application may quit right after; the child's
// output goes to the null device.
void launchDetached(const std::vector<std::string>& argv, const std::string& input) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[0]);
    if (rc == 0) {
        // One short line fits the pipe's buffer, so this write never waits for the child.
        std::size_t done = 0;
        while (done < input.size()) {
            const ssize_t n = ::write(fds[1], input.data() + done, input.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // Reaped here should this process outlive it.
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    ::close(fds[1]);
}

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
    if (!password) return false;
    const auto output = platform::runToCompletion({scriptPath(), "echo", testMarker}, *password + "\n");
    return output && platform::isValidUtf8(*output) && output->find(testMarker) != std::string::npos;
}

bool ProcessHelper::Executor::ensure() {
    if (!fileExists(scriptPath())) writeScript(scriptPath(), scriptText());
    if (!heldPassword()) {
        PasswordPrompt prompt;
        {
            std::lock_guard lock(state().mutex);
            prompt = state().prompt;
        }
        const std::string answer = prompt ? prompt("Password Required", "Please enter your password", "") : "";
        if (answer.empty()) return false;
        std::lock_guard lock(state().mutex);
        state().password = answer;
    }
    return test();
}

void ProcessHelper::Executor::remove() { std::remove(scriptPath().c_str()); }

void ProcessHelper::Executor::relaunch() {
    const std::string executable = platform::bundle::executablePath();
    if (!executable.empty()) launchDetached({scriptPath(), executable}, heldPassword().value_or("") + "\n");
    std::function<void()> terminate;
    {
        std::lock_guard lock(state().mutex);
        terminate = state().terminate;
    }
    if (terminate) terminate();
}
