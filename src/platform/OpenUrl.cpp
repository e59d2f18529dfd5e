#include "platform/OpenUrl.h"

#include <pwd.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "platform/Environment.h"
#include "platform/Output.h"
#include "platform/RootSafety.h"
#include "platform/SessionUser.h"
#include "platform/UrlSession.h"

extern char** environ;

namespace platform {
namespace {

bool isExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

std::string findXdgOpen() {
    const std::string overrides = env::toolsOverrideDir();
    // As for the system commands: a replacement root may not trust is passed over.
    if (!overrides.empty() && isExecutable(overrides + "/xdg-open")) {
        if (auto safe = rootSafePath(overrides + "/xdg-open")) return *safe;
    }
    const std::string path = env::get("PATH", "/usr/local/bin:/usr/bin:/bin");
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t colon = path.find(':', start);
        const std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty() && dir.front() == '/' && isExecutable(dir + "/xdg-open")) {
            if (auto safe = rootSafePath(dir + "/xdg-open")) return *safe;
        }
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return {};
}

std::optional<gid_t> numericGroup(const char* text) {
    if (!text || !*text || *text == '-') return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || value == 0 || value > 0x7fffffffUL) return std::nullopt;
    return static_cast<gid_t>(value);
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct Launch {
    std::vector<std::string> argv;
    std::map<std::string, std::string> overrides;  // environment changes; an empty value removes
};

// The command that runs xdg-open: directly, or through setpriv as the desktop user when root.
Launch launchFor(const std::string& program, const std::string& url, std::optional<uid_t> uid) {
    Launch launch;
    if (!uid) {
        launch.argv = {program, url};
        return launch;
    }
    const passwd* user = ::getpwuid(*uid);
    // sudo names the group too; pkexec leaves it to the user's entry.
    const char* sudoUser = std::getenv("SUDO_UID");
    const bool throughSudo = sudoUser && std::to_string(*uid) == sudoUser;
    const auto gid = throughSudo ? numericGroup(std::getenv("SUDO_GID")) : std::nullopt;
    const gid_t group = gid ? *gid : (user ? user->pw_gid : *uid);
    launch.argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(*uid), "--regid=" + std::to_string(group),
                   user ? "--init-groups" : "--clear-groups", "--", program, url};
    if (user) {
        launch.overrides["HOME"] = user->pw_dir;
        launch.overrides["USER"] = user->pw_name;
        launch.overrides["LOGNAME"] = user->pw_name;
    }
    // The desktop session's runtime folder and bus. Root's own bus address is never the user's
    // (a root instance has one that connects nowhere): without the user's, none.
    launch.overrides["DBUS_SESSION_BUS_ADDRESS"] = "";
    const std::string runtime = "/run/user/" + std::to_string(*uid);
    if (isDirectory(runtime)) {
        launch.overrides["XDG_RUNTIME_DIR"] = runtime;
        launch.overrides["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + runtime + "/bus";
    }
    return launch;
}

}  // namespace

bool openUrl(const std::string& url) {
    if (!UrlSession::isWebUrl(url)) return false;
    const auto user = sessionUserOfRoot();
    if (::geteuid() == 0 && !user) {
        // A browser never runs as root: the link is shown instead.
        printLine("zephyrmont: no desktop user to open links as; the link: " + url);
        return false;
    }
    const std::string program = findXdgOpen();
    if (program.empty()) return false;
    const Launch launch = launchFor(program, url, user);

    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        if (!launch.overrides.count(name)) environment.push_back(text);
    }
    for (const auto& [name, value] : launch.overrides) {
        if (!value.empty()) environment.push_back(name + "=" + value);  // empty: removed
    }

    std::vector<char*> argv;
    for (const auto& arg : launch.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return false;

    // Reaped in the background, so the caller never waits and no zombie stays.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace platform
