#include "platform/TemporaryDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <mutex>

#include "platform/Environment.h"

namespace platform {
namespace {

bool isPrivateFolder(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

}  // namespace

std::string privateFolderUnder(const std::string& base) {
    const std::string wanted = base + "/zephyrmont-" + std::to_string(::getuid());
    if (::mkdir(wanted.c_str(), 0700) == 0 || errno == EEXIST) {
        if (isPrivateFolder(wanted)) return wanted + "/";
    }
    std::string fresh = wanted + "-XXXXXX";
    if (::mkdtemp(fresh.data()) != nullptr) {
        std::cerr << "zephyrmont: " << wanted << " is not a private folder of this user; using " << fresh << "\n";
        return fresh + "/";
    }
    std::cerr << "zephyrmont: cannot create a private temporary folder under " << base << "\n";
    return base + "/";
}

std::string temporaryDirectory() {
    std::string fromEnv = env::get("TMPDIR");
    if (!fromEnv.empty()) {
        if (fromEnv.back() != '/') fromEnv += '/';
        return fromEnv;
    }
    // Decided once per process, so every use names the same folder.
    static std::once_flag once;
    static std::string folder;
    std::call_once(once, [] { folder = privateFolderUnder("/tmp"); });
    return folder;
}

}  // namespace platform
