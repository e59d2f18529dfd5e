#include "platform/Bundle.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Environment.h"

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
    const std::string path = env::assetsDir() + "/" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace platform::bundle
