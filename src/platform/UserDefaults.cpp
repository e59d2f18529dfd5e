/*
 * Keeps settings as one JSON object in a per-user folder, reached only through folder descriptors
 * and never by the full path. The constructor runs load once: it opens the folder without creating
 * it, reads the file and keeps its string, boolean and number entries. A file that cannot be read
 * or parsed is renamed aside, and unusableFile_ stays set until that rename succeeds. synchronize
 * serialises values_, makes the folder and retries any pending rename, then writes a 0600
 * temporary file and renames it over the old one. The accessors and synchronize share one mutex.
 */
#include "platform/UserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <chrono>
#include <deque>
#include <random>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>

#include "platform/Environment.h"
#include "platform/Json.h"

namespace platform {
namespace {

constexpr char kFileName[] = "defaults.json";

// Empty by default, so synchronize skips it unless a test has set one.
std::function<void()>& beforeReplaceHook() {
    static auto* const hook = new std::function<void()>();  // never destroyed, like the settings
    return *hook;
}

void printLine(const std::string& line) {
    // One write, so the line stays whole beside the lines other threads print.
    std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
    std::cerr.flush();
}

// Nobody but this process's user or root can add, remove or replace entries in the folder.
bool onlyWeMayChange(int folder) {
    struct stat st {};
    // Any group or other write bit refuses the folder, whatever its sticky bit.
    return ::fstat(folder, &st) == 0 && (st.st_uid == 0 || st.st_uid == ::geteuid()) &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Splits on '/' and drops empty parts and "."; ".." is kept and goes to openat as a plain name.
// Example: "/a//./b/" gives {"a","b"}, the last empty part coming from start == size.
std::deque<std::string> partsOf(const std::string& path) {
    std::deque<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

// The folder at an absolute path, opened part by part from "/" without following a link that
// another user could have made: a link is followed only in a folder that nobody but this user
// or root can change. With create, missing parts are made (0700). -1 with the reason otherwise,
// the reason empty when the folder does not exist.
int openFolder(const std::string& path, bool create, std::string& reason) {
    if (path.empty() || path.front() != '/') {
        reason = "is not an absolute path";
        return -1;
    }
    std::deque<std::string> parts = partsOf(path);
    int folder = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string reached;
    int links = 0;
    while (folder >= 0 && !parts.empty()) {
        const std::string name = parts.front();
        parts.pop_front();
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        // O_NOFOLLOW makes openat fail on a link instead of following it, so links are caught by
        // the fstatat check below.
        int next = ::openat(folder, name.c_str(), flags);
        // EEXIST covers a folder that another process made between the failed open and mkdirat;
        // the open is then simply retried.
        if (next < 0 && errno == ENOENT && create && (::mkdirat(folder, name.c_str(), 0700) == 0 || errno == EEXIST)) {
            next = ::openat(folder, name.c_str(), flags);
        }
        // Saved before fstatat, which may overwrite errno.
        const int error = errno;
        struct stat entry {};
        if (next < 0 && ::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode)) {
            // The count runs across the whole walk, so a chain of links that loops ends with the
            // refusal.
            if (!onlyWeMayChange(folder) || ++links > 40) {
                reason = "goes through " + reached + "/" + name + ", a link that another user could have made";
                ::close(folder);
                return -1;
            }
            // readlinkat writes no terminator; a length that fills the buffer may be cut short, so
            // it is refused.
            std::string target(PATH_MAX, '\0');
            const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
            if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
                reason = "goes through " + reached + "/" + name + ", a link that cannot be read";
                ::close(folder);
                return -1;
            }
            target.resize(static_cast<std::size_t>(length));
            // The link's parts go before the parts still to open. Example: in /home, "u" pointing
            // to "data/u2" with {"cfg"} left gives {"data","u2","cfg"}, resolved from /home; an
            // absolute target starts again from "/".
            std::deque<std::string> rest = partsOf(target);
            rest.insert(rest.end(), parts.begin(), parts.end());
            parts = std::move(rest);
            if (target.front() == '/') {
                ::close(folder);
                folder = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                // Reset so later messages name the path from the root.
                reached.clear();
            }
            continue;
        }
        ::close(folder);
        if (next < 0) {
            // ENOENT leaves the reason empty, which callers treat as a missing folder and report
            // nothing.
            if (error != ENOENT) reason = "cannot be opened (" + std::string(std::strerror(error)) + ")";
            return -1;
        }
        folder = next;
        reached += "/" + name;
    }
    if (folder < 0) {
        reason = "cannot be opened";
        return -1;
    }
    // Another user's folder is theirs to fill: nothing is read from it or written to it.
    struct stat st {};
    // Root may own folders on the way, but the settings folder itself must belong to this user.
    if (::fstat(folder, &st) != 0 || st.st_uid != ::geteuid()) {
        reason = "belongs to user " + std::to_string(st.st_uid) + ", not to this one";
        ::close(folder);
        return -1;
    }
    return folder;
}

// Loops over short writes and retries EINTR; any other error returns false with errno set.
bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// An unset or empty XDG_CONFIG_HOME falls back to HOME/.config. Example: HOME=/home/u gives
// /home/u/.config/zephyrmont; a relative value is later refused by openFolder as not absolute.
std::string UserDefaults::standardFolder() {
    std::string base = env::get("XDG_CONFIG_HOME");
    if (base.empty()) base = env::get("HOME", "/tmp") + "/.config";
    return base + "/zephyrmont";
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults* const defaults = new UserDefaults(standardFolder());  // never destroyed: read from any thread
    return *defaults;
}

// path_ only appears in messages; every file access goes through the folder descriptor and
// kFileName. load runs without the mutex because no other thread can reach the object yet.
UserDefaults::UserDefaults(std::string folder) : folder_(std::move(folder)), path_(folder_ + "/defaults.json") {
    load();
}

// One hook for the whole process, seen by every instance.
void UserDefaults::setBeforeReplaceHookForTesting(std::function<void()> hook) { beforeReplaceHook() = std::move(hook); }

namespace {

// The whole content of the settings file, or nothing with the reason it cannot be read.
std::optional<std::string> readSettingsFile(int folder, std::string& reason) {
    // Non-blocking, so a FIFO planted there cannot hang the start; never through a link.
    const int fd = ::openat(folder, kFileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    // A link fails here and is reported as cannot be opened, so load then moves the link itself
    // aside.
    if (fd < 0) {
        reason = std::string("cannot be opened (") + std::strerror(errno) + ")";
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = std::string("cannot be read (") + std::strerror(errno) + ")";
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

}  // namespace

// A message is printed only with a reason, so a folder that does not exist yet stays silent.
int UserDefaults::openFolder(bool create) const {
    std::string reason;
    const int folder = platform::openFolder(folder_, create, reason);
    if (folder < 0 && !reason.empty()) {
        printLine("zephyrmont: settings folder " + folder_ + " " + reason + "; settings are neither read nor saved\n");
    }
    return folder;
}

void UserDefaults::load() {
    const int folder = openFolder(false);
    if (folder < 0) return;
    struct stat st {};
    // Only ENOENT means nothing is stored; any other fstatat failure goes on to the read, which
    // reports its own reason.
    if (::fstatat(folder, kFileName, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {  // nothing stored yet
        ::close(folder);
        return;
    }
    std::string reason;
    if (const auto text = readSettingsFile(folder, reason)) {
        const auto parsed = Json::parse(*text);
        if (parsed && parsed->raw().is_object()) {
            // Nulls, arrays and nested objects are dropped without notice; every number is kept as
            // a double.
            for (const auto& [key, value] : parsed->raw().items()) {
                if (value.is_string()) {
                    values_[key] = value.get<std::string>();
                } else if (value.is_boolean()) {
                    values_[key] = value.get<bool>();
                } else if (value.is_number()) {
                    values_[key] = value.get<double>();
                }
            }
            ::close(folder);
            return;
        }
        reason = "is not a settings document";
    }
    // Whatever is there is somebody's data: it goes aside, and until it has, nothing replaces it.
    unusableFile_ = true;
    std::string outcome;
    moveUnusableFileAside(folder, outcome);
    printLine("zephyrmont: settings file " + path_ + " " + reason + "; " + outcome + ", starting with no settings\n");
    ::close(folder);
}

bool UserDefaults::moveUnusableFileAside(int folder, std::string& outcome) {
    const auto stamp =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Example: a stamp S gives defaults.json.unusable-S, then -S-1 up to -S-99 when earlier names
    // exist.
    const std::string base = std::string(kFileName) + ".unusable-" + std::to_string(stamp);
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string aside = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        // RENAME_NOREPLACE fails with EEXIST instead of overwriting an earlier aside file; any
        // other errno ends the attempts.
        if (::renameat2(folder, kFileName, folder, aside.c_str(), RENAME_NOREPLACE) == 0) {
            unusableFile_ = false;
            outcome = "moved to " + folder_ + "/" + aside;
            return true;
        }
        error = errno;
        if (error != EEXIST) break;
    }
    // The file vanished before it could be renamed.
    if (error == ENOENT) {  // gone meanwhile: nothing left to protect
        unusableFile_ = false;
        outcome = "gone";
        return true;
    }
    // Also reached after 100 names that all existed, with EEXIST as the reason.
    outcome = std::string("left in place (") + std::strerror(error) + ")";
    return false;
}

std::optional<DefaultsValue> UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void UserDefaults::setObject(const DefaultsValue& value, const std::string& key) {
    std::lock_guard lock(mutex_);
    values_[key] = value;
}

void UserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
}

namespace {

// A new file of its own in the folder, 0600, never an existing one or a link: its descriptor,
// with its name.
int createTemporaryFile(int folder, std::string& name) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The names range over kFileName plus a number below 1e9; O_EXCL with O_NOFOLLOW only ever
        // makes a new file, and any error other than EEXIST returns -1 at once.
        name = std::string(kFileName) + "." + std::to_string(random() % 1000000000u);
        const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

bool UserDefaults::synchronize() {
    // Held across all the file work below, so readers and writers wait until the save ends.
    std::lock_guard lock(mutex_);
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [key, value] : values_) {
        // The key is bound by reference explicitly because C++17 lambdas cannot capture structured
        // bindings.
        std::visit([&, &k = key](const auto& v) { doc[k] = v; }, value);
    }
    const std::string text = doc.dump(2) + "\n";

    const int folder = openFolder(true);
    if (folder < 0) return false;
    // Checked to be this user's own: its mode is set on the descriptor.
    if (::fchmod(folder, 0700) != 0) {
        printLine("zephyrmont: cannot make settings folder " + folder_ + " private: " + std::strerror(errno) + "\n");
        ::close(folder);
        return false;
    }
    // A file that load could not move is retried here; if it still stays, nothing is written over
    // it.
    if (unusableFile_) {
        std::string outcome;
        const bool moved = moveUnusableFileAside(folder, outcome);
        printLine("zephyrmont: settings file " + path_ + " could not be read; " + outcome +
                  (moved ? "\n" : "; not replacing it\n"));
        if (!moved) {
            ::close(folder);
            return false;
        }
    }
    std::string temp;
    const int fd = createTemporaryFile(folder, temp);
    // fchmod makes the mode exactly 0600. Short-circuiting leaves errno from the first step that
    // failed, including openat's when no file was made.
    const bool written = fd >= 0 && ::fchmod(fd, 0600) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    // Captured before close can change errno.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (!written) {
        printLine(std::string("zephyrmont: cannot write settings: ") + std::strerror(error) + "\n");
        // Only a temporary file that was actually made is removed.
        if (fd >= 0) ::unlinkat(folder, temp.c_str(), 0);
        ::close(folder);
        return false;
    }
    // Runs with the mutex held, between fsync and rename.
    if (beforeReplaceHook()) beforeReplaceHook()();
    // renameat swaps the file in one step: the folder holds either the old file or the complete
    // new one.
    if (::renameat(folder, temp.c_str(), folder, kFileName) != 0) {
        printLine(std::string("zephyrmont: cannot replace settings file: ") + std::strerror(errno) + "\n");
        ::unlinkat(folder, temp.c_str(), 0);
        ::close(folder);
        return false;
    }
    // Make the rename itself durable.
    ::fsync(folder);
    ::close(folder);
    return true;
}

}  // namespace platform
