#include "DemoProgram.h"

#include <filesystem>
#include <sstream>

#include "LoopbackPorts.h"

namespace demotest {

namespace {

const std::string kProgram = std::string(ZEPHYRMONT_BINARY_DIR) + "/tools/demo-backend/zephyrmont_demo_backend";

// The number after the last ':' of text; 0 when there is none.
int portAfterColon(const std::string& text) {
    const auto colon = text.rfind(':');
    try {
        return colon == std::string::npos ? 0 : std::stoi(text.substr(colon + 1));
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

DemoProgram::DemoProgram(const std::vector<std::string>& arguments, bool throughShell)
    : printedFile_(throughShell ? dir_.file("printed") : ""), watched_(command(dir_, arguments, printedFile_)) {}

std::vector<std::string> DemoProgram::command(const testsupport::ScratchDir& dir,
                                              const std::vector<std::string>& arguments,
                                              const std::string& printedFile) {
    std::vector<std::string> argv{kProgram, "--env-file", dir.file("overrides.env")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Its output goes to a file there, so the shell's end shows at once.
    if (!printedFile.empty()) {
        argv.insert(argv.begin(), {"/bin/sh", "-c", "out=$1; shift; \"$@\" >\"$out\" & wait", "sh", printedFile});
    }
    return argv;
}

bool DemoProgram::waitUntilReady() {
    const std::string envFile = dir_.file("overrides.env");
    // What it printed may reach this process after the file was written.
    const auto ready = [&] { return std::filesystem::exists(envFile) && shadowsocksPort() != 0; };
    demobackend::waitUntil([&] { return ready() || watched_.termination(); }, testsupport::kGenerousWait);
    return ready();
}

std::map<std::string, std::string> DemoProgram::overrides() const {
    std::map<std::string, std::string> values;
    std::istringstream lines(testsupport::readFile(dir_.file("overrides.env")));
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

int DemoProgram::backendPort() const { return portAfterColon(overrides()["ZEPHYRMONT_DEFAULT_ENDPOINT"]); }

int DemoProgram::dnsPort() const { return portAfterColon(overrides()["ZEPHYRMONT_RESOLVER"]); }

int DemoProgram::shadowsocksPort() const {
    const std::string text = printed();
    const std::string label = "Shadowsocks server: ";
    const auto at = text.find(label);
    if (at == std::string::npos) return 0;
    // Whole once the text after it came too.
    const auto end = text.find(' ', at + label.size());
    if (end == std::string::npos) return 0;
    return portAfterColon(text.substr(at + label.size(), end - at - label.size()));
}

std::string DemoProgram::printed() const {
    return printedFile_.empty() ? watched_.printed() : testsupport::readFile(printedFile_);
}

int DemoProgram::exitStatus() const {
    const auto end = watched_.termination();
    if (!end) return -1;
    return end->signal == 0 ? end->exitStatus : 128 + end->signal;
}

bool DemoProgram::waitForEnd() const { return !watched_.launched() || watched_.waitForEnd(); }

}  // namespace demotest
