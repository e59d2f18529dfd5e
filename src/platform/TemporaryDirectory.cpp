#include "platform/TemporaryDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "platform/Environment.h"
#include "platform/Output.h"

namespace platform {
namespace {

bool othersMayWrite(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

bool ownedByUserOrRoot(const struct stat& st) { return st.st_uid == ::getuid() || st.st_uid == 0; }

// Nobody but the user and root can add, remove or rename entries in the folder: owned by one of
// them, and sticky if others may write it.
bool entriesSafe(const struct stat& st) {
    return S_ISDIR(st.st_mode) && ownedByUserOrRoot(st) && (!othersMayWrite(st) || (st.st_mode & S_ISVTX) != 0);
}

// Every folder from "/" down to the parent of a canonical path keeps its entries safe, so no
// other user can swap anything on the way.
bool wayIsSafe(const std::string& canonical) {
    for (std::size_t slash = 0; slash != std::string::npos && slash < canonical.size();
         slash = canonical.find('/', slash + 1)) {
        const std::string folder = slash == 0 ? "/" : canonical.substr(0, slash);
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0 || !entriesSafe(st)) return false;
    }
    return true;
}

bool isPrivateFolder(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

// A folder of the user that nobody else may write: usable as it is.
bool isUsableAsItIs(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && !othersMayWrite(st);
}

// The folder to use for one candidate, trailing "/"; nothing when the candidate is ruled out.
std::optional<std::string> folderFor(const std::string& candidate) {
    char resolved[PATH_MAX];
    if (::realpath(candidate.c_str(), resolved) == nullptr) return std::nullopt;
    const std::string canonical = resolved;
    struct stat st {};
    if (::lstat(canonical.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    if (canonical == "/" || !wayIsSafe(canonical)) return std::nullopt;  // "/" is nobody's temporary folder
    if (isUsableAsItIs(canonical)) return canonical + "/";
    if (!entriesSafe(st)) return std::nullopt;
    std::string inside = privateFolderUnder(canonical);
    if (inside.empty()) return std::nullopt;
    return inside;
}

}  // namespace

std::string privateFolderUnder(const std::string& base) {
    const std::string wanted = base + "/zephyrmont-" + std::to_string(::getuid());
    if (::mkdir(wanted.c_str(), 0700) == 0 || errno == EEXIST) {
        if (isPrivateFolder(wanted)) return wanted + "/";
    }
    std::string fresh = wanted + "-XXXXXX";
    if (::mkdtemp(fresh.data()) != nullptr) {
        printErrorLine("zephyrmont: " + wanted + " is not a private folder of this user; using " + fresh);
        return fresh + "/";
    }
    printErrorLine("zephyrmont: cannot create a private temporary folder under " + base);
    return {};
}

std::string temporaryDirectory() {
    // Decided once per candidate and process, so every use names the same folder (a fresh one
    // included), and checked again at each use in case it went away.
    static std::mutex mutex;
    static auto& chosen = *new std::map<std::string, std::string>();  // never destroyed: asked for from any thread
    const std::string fromEnv = env::get("TMPDIR");
    const std::string candidate = fromEnv.empty() ? "/tmp" : fromEnv;
    std::lock_guard lock(mutex);
    const auto known = chosen.find(candidate);
    if (known != chosen.end() && isUsableAsItIs(known->second.substr(0, known->second.size() - 1))) {
        return known->second;
    }
    std::optional<std::string> folder = folderFor(candidate);
    if (!folder && candidate != "/tmp") {
        printErrorLine("zephyrmont: TMPDIR " + candidate +
                       " is not a folder that only this user can change; using a private folder under /tmp");
        folder = folderFor("/tmp");
    }
    if (!folder) {
        // Files under a device node can never be created, so nothing is written or run.
        printErrorLine("zephyrmont: no private temporary folder can be had; tools cannot be installed");
        return "/dev/null/";
    }
    chosen[candidate] = *folder;
    return *folder;
}

}  // namespace platform
