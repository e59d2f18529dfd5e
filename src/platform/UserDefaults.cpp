#include "platform/UserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "platform/Environment.h"
#include "platform/Json.h"

namespace platform {
namespace {

std::function<void()>& beforeReplaceHook() {
    static std::function<void()> hook;
    return hook;
}

bool makePrivateFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return false;
    return ::chmod(folder.c_str(), 0700) == 0;
}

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

std::string UserDefaults::standardFolder() {
    std::string base = env::get("XDG_CONFIG_HOME");
    if (base.empty()) base = env::get("HOME", "/tmp") + "/.config";
    return base + "/zephyrmont";
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(standardFolder());
    return defaults;
}

UserDefaults::UserDefaults(std::string folder) : folder_(std::move(folder)), path_(folder_ + "/defaults.json") {
    load();
}

void UserDefaults::setBeforeReplaceHookForTesting(std::function<void()> hook) { beforeReplaceHook() = std::move(hook); }

namespace {

// The whole content of the settings file, or nothing with the reason it cannot be read.
std::optional<std::string> readSettingsFile(const std::string& path, std::string& reason) {
    // Non-blocking, so a FIFO planted there cannot hang the start.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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

void UserDefaults::load() {
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0 && errno == ENOENT) return;  // nothing stored yet
    std::string reason;
    if (const auto text = readSettingsFile(path_, reason)) {
        const auto parsed = Json::parse(*text);
        if (parsed && parsed->raw().is_object()) {
            for (const auto& [key, value] : parsed->raw().items()) {
                if (value.is_string()) {
                    values_[key] = value.get<std::string>();
                } else if (value.is_boolean()) {
                    values_[key] = value.get<bool>();
                } else if (value.is_number()) {
                    values_[key] = value.get<double>();
                }
            }
            return;
        }
        reason = "is not a settings document";
    }
    // Whatever is there is somebody's data: it goes aside, and until it has, nothing replaces it.
    unusableFile_ = true;
    std::cerr << "zephyrmont: settings file " << path_ << " " << reason << "; ";
    moveUnusableFileAside();
    std::cerr << ", starting with no settings\n";
}

bool UserDefaults::moveUnusableFileAside() {
    const auto stamp =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string base = path_ + ".unusable-" + std::to_string(stamp);
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string aside = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            unusableFile_ = false;
            std::cerr << "moved to " << aside;
            return true;
        }
        error = errno;
        if (error != EEXIST) break;
    }
    if (error == ENOENT) {  // gone meanwhile: nothing left to protect
        unusableFile_ = false;
        std::cerr << "gone";
        return true;
    }
    std::cerr << "left in place (" << std::strerror(error) << ")";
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

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    if (unusableFile_) {
        std::cerr << "zephyrmont: settings file " << path_ << " could not be read; ";
        const bool moved = moveUnusableFileAside();
        std::cerr << (moved ? "\n" : "; not replacing it\n");
        if (!moved) return false;
    }
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [key, value] : values_) {
        std::visit([&, &k = key](const auto& v) { doc[k] = v; }, value);
    }
    const std::string text = doc.dump(2) + "\n";

    if (!makePrivateFolder(folder_)) {
        std::cerr << "zephyrmont: cannot create settings folder " << folder_ << ": " << std::strerror(errno) << "\n";
        return false;
    }
    std::string temp = path_ + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // created 0600
    if (fd < 0) {
        std::cerr << "zephyrmont: cannot write settings: " << std::strerror(errno) << "\n";
        return false;
    }
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        std::cerr << "zephyrmont: cannot write settings: " << std::strerror(errno) << "\n";
        ::unlink(temp.c_str());
        return false;
    }
    if (beforeReplaceHook()) beforeReplaceHook()();
    if (::rename(temp.c_str(), path_.c_str()) != 0) {
        std::cerr << "zephyrmont: cannot replace settings file: " << std::strerror(errno) << "\n";
        ::unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable.
    const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace platform
