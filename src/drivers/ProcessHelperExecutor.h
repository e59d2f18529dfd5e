#pragma once
// The sudo script and the relaunch as root. The password is held in memory only: the script
// runs `sudo -S` and the password reaches sudo through a pipe, never through the disk.
#include <functional>
#include <string>
#include <vector>

#include "drivers/ProcessHelper.h"

class ProcessHelper::Executor {
public:
    Executor() = delete;

    using PasswordPrompt =
        std::function<std::string(const std::string& title, const std::string& message, const std::string& defaultValue)>;

    // Hooks the application installs at start-up, so this layer never depends on the window toolkit.
    static void setPasswordPrompt(PasswordPrompt prompt);
    static void setTerminateHandler(std::function<void()> terminate);

    // Writes "executor.sh" (0700) and keeps password in memory for test and relaunch.
    static bool write(const std::string& password);
    // Runs "echo" with the marker through the script; true when the marker came back.
    static bool test();
    // Writes the script if missing, prompts when no password is held yet, then tests.
    static bool ensure();
    // Deletes the script; errors are dropped. In the instance that the relaunch started as root,
    // also the script of the user's instance, which lies in the user's temporary folder.
    static void remove();
    // Starts this executable through the script as root, then asks the application to terminate.
    static void relaunch();
    // Starts executable through the script as root when it and every folder above it are root's
    // and nobody else may write them (else one line on stderr says why not); true when started.
    static bool launchAsRoot(const std::string& executable);

    // The command the script runs as root: through env, with what the toolkit needs to reach the
    // user's display (sudo drops it), the run-time overrides, and this script's path; no secret.
    static std::vector<std::string> relaunchCommand(const std::string& executable);

    // The path of "executor.sh" in the temporary folder.
    static std::string scriptPath();
    // The script's bytes: it holds no password.
    static std::string scriptText();
    // Five characters that echo returns unchanged.
    static constexpr const char* testMarker = "ZmOk7";
};
