#include "DemoProgram.h"

#include <csignal>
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

DemoProgram::DemoProgram(const std::vector<std::string>& arguments, bool throughShell) {
    std::vector<std::string> argv{kProgram, "--env-file", dir_.file("overrides.env")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Its output goes to a file there, so the shell's end shows at once.
    if (throughShell) {
        printedFile_ = dir_.file("printed");
        argv.insert(argv.begin(), {"/bin/sh", "-c", "out=$1; shift; \"$@\" >\"$out\" & wait", "sh", printedFile_});
    }
    process_ = platform::Process::create(argv);
    launched_ = process_->launch(
        std::nullopt,
        [output = output_](const std::string& chunk) {
            std::lock_guard lock(output->mutex);
            output->text += chunk;
        },
        nullptr,
        [status = exitStatus_](platform::Process::Termination t) {
            *status = t.signal == 0 ? t.exitStatus : 128 + t.signal;
        });
}

DemoProgram::~DemoProgram() {
    if (process_->isRunning()) process_->signal(SIGKILL);
    waitForEnd();
}

bool DemoProgram::waitUntilReady() {
    const std::string envFile = dir_.file("overrides.env");
    // What it printed may reach this process after the file was written.
    const auto ready = [&] { return std::filesystem::exists(envFile) && shadowsocksPort() != 0; };
    demobackend::waitUntil([&] { return ready() || *exitStatus_ >= 0; }, testsupport::kGenerousWait);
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
    if (!printedFile_.empty()) return testsupport::readFile(printedFile_);
    std::lock_guard lock(output_->mutex);
    return output_->text;
}

bool DemoProgram::waitForEnd() const {
    return !launched_ || demobackend::waitUntil([&] { return *exitStatus_ >= 0; }, testsupport::kGenerousWait);
}

}  // namespace demotest
