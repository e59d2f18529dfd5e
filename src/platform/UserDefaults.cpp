#include "platform/UserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/Environment.h"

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

void UserDefaults::load() {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;  // nothing stored yet
    std::stringstream text;
    text << in.rdbuf();
    const auto parsed = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) {
        const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        const std::string aside = path_ + ".corrupt-" + std::to_string(stamp);
        std::error_code ec;
        std::filesystem::rename(path_, aside, ec);
        std::cerr << "zephyrmont: settings file " << path_ << " is unreadable; "
                  << (ec ? "left in place" : "moved to " + aside) << ", starting with no settings\n";
        return;
    }
    for (const auto& [key, value] : parsed.items()) {
        if (value.is_string()) {
            values_[key] = value.get<std::string>();
        } else if (value.is_boolean()) {
            values_[key] = value.get<bool>();
        } else if (value.is_number()) {
            values_[key] = value.get<double>();
        }
    }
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
