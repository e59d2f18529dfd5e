#include "drivers/ProcessHelper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "drivers/DriverSupport.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/TemporaryDirectory.h"
#include "platform/TextDecoding.h"

namespace {

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Writes bytes to path in place of whatever is there; on failure prints the reason and answers
// false.
bool writeFile(const std::string& path, const std::string& bytes) {
    const int error = platform::replaceFile(path, bytes, 0644);
    if (error != 0) drivers::printLine("could not write " + path + ": " + std::strerror(error));
    return error == 0;
}

// A file found at path is kept only when it is the user's own that nobody else may change: it
// will run, as root. Anything else (another user's file, one others may write, a link) is never
// run; the asset is written in its place.
bool keepFound(const std::string& path) {
    if (!fileExists(path)) return false;
    if (platform::isOwnPrivateFile(path)) return true;
    drivers::printLine("replacing " + path + ": not a private file of this user");
    return false;
}

// The process's file mode mask, read without changing it (umask() would, for every thread).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

struct Tool {
    const char* file;
    const char* asset;
};

}  // namespace

std::optional<std::string> ProcessHelper::execute(const std::vector<std::string>& argv) {
    auto output = platform::runToCompletion(argv);
    if (!output || !platform::isValidUtf8(*output)) return std::nullopt;
    return output;
}

void ProcessHelper::makeExecutable(const std::string& path) {
    // What "chmod +x" gives: x added for each class whose x the umask leaves, the rest kept. Set
    // on the open file, never through a link, and with no process to start.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0) ::fchmod(fd, (st.st_mode & 07777) | (0111 & ~currentUmask()));
    ::close(fd);
}

std::string ProcessHelper::temporaryPath(const std::string& fileName) {
    std::string folder = platform::temporaryDirectory();
    if (!folder.empty()) folder.pop_back();
    return folder + "/" + fileName;
}

std::pair<std::string, bool> ProcessHelper::Assets::install(Index index) {
    static constexpr Tool tools[] = {
        {"openvpn", "openvpn.bin"}, {"openconnect", "openconnect.bin"}, {"shadow", "shadow.bin"},
        {"shadow", "shadow.bin"},   {"vpn", "macosvpn.bin"},
    };
    if (index == Index::OpenConnect) {
        // The vpnc script travels with openconnect; its outcome never decides the result.
        const std::string companion = temporaryPath("vpnc-script");
        if (!keepFound(companion)) {
            if (const auto bytes = platform::bundle::dataAsset("vpnc-script.script")) writeFile(companion, *bytes);
        }
        makeExecutable(companion);
    }
    const Tool& tool = tools[static_cast<std::size_t>(index)];
    const std::string path = temporaryPath(tool.file);
    if (keepFound(path)) {
        makeExecutable(path);
        return {path, true};
    }
    const auto bytes = platform::bundle::dataAsset(tool.asset);
    if (!bytes || !writeFile(path, *bytes)) return {path, false};
    makeExecutable(path);
    return {path, true};
}
