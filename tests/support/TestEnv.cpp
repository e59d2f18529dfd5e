#include "support/TestEnv.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

ScratchDir::ScratchDir() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/zephyrmont-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

IsolatedEnv::IsolatedEnv() {
    std::filesystem::create_directories(tmpDir());
    std::filesystem::create_directories(configDir());
    setEnv("TMPDIR", tmpDir());
    setEnv("XDG_CONFIG_HOME", configDir());
    setEnv("HOME", root());
}

void setEnv(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& content, unsigned mode) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    ::chmod(path.c_str(), mode);
}

void writeScript(const std::string& path, const std::string& body) { writeFile(path, "#!/bin/sh\n" + body, 0755); }

std::size_t statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::stoul(line.substr(field.size() + 1)) * 1024;
    }
    ADD_FAILURE() << field << " not in /proc/self/status";
    return 0;
}

void resetPeakResidentSize() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

std::vector<int> openDescriptors() {
    std::vector<int> fds;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        fds.push_back(std::stoi(entry.path().filename().string()));
    }
    return fds;
}

int zombieChildren() {
    int zombies = 0;
    for (const ChildProcess& child : childProcesses()) zombies += child.state == 'Z' ? 1 : 0;
    return zombies;
}

std::vector<ChildProcess> childProcesses(int parent) {
    const std::string wanted = std::to_string(parent > 0 ? parent : ::getpid());
    std::vector<ChildProcess> children;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...: the command may hold spaces and parentheses.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid == wanted && !state.empty()) children.push_back({std::stoi(name), state[0]});
    }
    return children;
}

}  // namespace testsupport
