#include "platform/RootSafety.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/Output.h"

namespace platform {
namespace {

// Why st, found at path, could be changed by someone other than root; empty when it cannot.
std::string ownershipProblem(const std::string& path, const struct stat& st) {
    if (st.st_uid != 0) return path + " is owned by uid " + std::to_string(st.st_uid) + ", not root";
    const bool stickyFolder = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
    if (!stickyFolder && (st.st_mode & S_IWOTH) != 0) return path + " can be written by every user";
    if (!stickyFolder && (st.st_mode & S_IWGRP) != 0) return path + " can be written by its group";
    return {};
}

// The problem of path, as rootTrustProblem; real gets path with its links resolved.
std::string checkPath(const std::string& path, std::string& real) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return path + " cannot be resolved: " + std::strerror(errno);
    real = resolved;
    std::free(resolved);
    // From "/" down, so the message names the highest part that others control.
    std::size_t end = 0;
    while (true) {
        const std::string part = end == 0 ? "/" : real.substr(0, end);
        struct stat st {};
        if (::lstat(part.c_str(), &st) != 0) return part + " cannot be read: " + std::strerror(errno);
        // realpath leaves no link: one now means the path changed while it was checked.
        if (S_ISLNK(st.st_mode)) return part + " changed while it was checked";
        if (auto problem = ownershipProblem(part, st); !problem.empty()) return problem;
        if (end == real.size()) return {};
        end = real.find('/', end + 1);
        if (end == std::string::npos) end = real.size();
    }
}

}  // namespace

bool runsAsRoot() { return ::geteuid() == 0; }

void reportRootRefusal(const std::string& path, const std::string& problem) {
    printErrorLine("zephyrmont: as root, not using " + path + ": " + problem);
}

std::string rootTrustProblem(const std::string& path) {
    std::string real;
    return checkPath(path, real);
}

std::optional<std::string> rootSafePath(const std::string& path) {
    if (!runsAsRoot()) return path;
    // The resolved path is what was checked, so it is what the caller uses: a link on the way
    // that someone else may change is not followed again.
    std::string real;
    if (const auto problem = checkPath(path, real); !problem.empty()) {
        reportRootRefusal(path, problem);
        return std::nullopt;
    }
    return real;
}

bool rootSafeFile(int fd, const std::string& path) {
    if (!runsAsRoot()) return true;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    std::string problem = S_ISREG(st.st_mode) ? ownershipProblem(path, st) : path + " is not a regular file";
    if (problem.empty()) return true;
    reportRootRefusal(path, problem);
    return false;
}

}  // namespace platform
