#include "platform/SystemCommands.h"

#include <unistd.h>

#include <array>
#include <string_view>

#include "platform/Environment.h"
#include "platform/RootSafety.h"

namespace platform {
namespace {

struct Command {
    std::string_view path;     // the name the application uses
    std::string_view program;  // absolute: a Linux program; bare: a stand-in from the stand-in folder
};

constexpr std::array commands{
    Command{"/usr/bin/whoami", "/usr/bin/whoami"},
    Command{"/bin/chmod", "/bin/chmod"},
    Command{"/usr/bin/pkill", "/usr/bin/pkill"},
    Command{"/bin/bash", "/bin/bash"},
    Command{"/usr/bin/xattr", "xattr"},
    Command{"/sbin/route", "route"},
    Command{"/usr/sbin/networksetup", "networksetup"},
    Command{"/usr/sbin/scutil", "scutil"},
};

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string resolveCommand(const std::string& path) {
    for (const auto& command : commands) {
        if (command.path != path) continue;
        const std::string overrides = env::toolsOverrideDir();
        if (!overrides.empty()) {
            const std::string replacement = overrides + "/" + baseName(path);
            if (::access(replacement.c_str(), X_OK) == 0) {
                // A replacement root may not trust is left out: the command itself serves.
                if (auto safe = rootSafePath(replacement)) return *safe;
            }
        }
        if (command.program.front() == '/') return std::string(command.program);
        // A stand-in root may not trust is not run: an empty program fails to start.
        return rootSafePath(env::standinsDir() + "/" + std::string(command.program)).value_or("");
    }
    return path;
}

}  // namespace platform
