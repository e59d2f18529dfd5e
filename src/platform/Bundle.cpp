#include "platform/Bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/Environment.h"
#include "platform/RootSafety.h"

namespace platform::bundle {

std::string infoValue(const std::string& key) {
    if (key == "CFBundleVersion") return ZEPHYRMONT_BUILD_NUMBER;
    if (key == "CFBundleShortVersionString") return ZEPHYRMONT_VERSION;
    return {};
}

std::string executablePath() {
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

std::optional<std::string> dataAsset(const std::string& name) {
    // Asset names are plain file names; nothing may reach outside the asset folder.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
    // The tools run as root: a root process reads them only from a folder that root alone can
    // change, and never through a link in it.
    const auto folder = rootSafePath(env::assetsDir());
    if (!folder) return std::nullopt;
    const std::string path = *folder + "/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (runsAsRoot() ? O_NOFOLLOW : 0));
    if (fd < 0) {
        if (errno == ELOOP && runsAsRoot()) reportRootRefusal(path, path + " is a link");
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !rootSafeFile(fd, path)) {
        ::close(fd);
        return std::nullopt;
    }
    // The tools are read on every start: one buffer of the file's size, not a growing stream.
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (true) {
        if (done == bytes.size()) bytes.resize(done + 4096);  // the file grew meanwhile
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    return bytes;
}

}  // namespace platform::bundle
