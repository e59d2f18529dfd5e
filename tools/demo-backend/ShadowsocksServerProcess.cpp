#include "ShadowsocksServerProcess.h"

#include <unistd.h>

#include <atomic>
#include <csignal>

#include "LoopbackPorts.h"
#include "platform/Process.h"

namespace demobackend {

namespace {
constexpr auto kStartBound = std::chrono::seconds(20);
constexpr auto kStopBound = std::chrono::seconds(10);
}  // namespace

ShadowsocksServerProcess::ShadowsocksServerProcess(std::string password, std::string method, int port)
    : password_(std::move(password)), method_(std::move(method)) {
    if (::access(program, X_OK) != 0) {
        error_ = std::string(program) + " is missing (shadowsocks-libev; scripts/setup installs it)";
        return;
    }
    // A port picked free may be taken before the server binds it: try a few.
    const int attempts = port > 0 ? 1 : 5;
    for (int attempt = 0; attempt < attempts && !ready_; ++attempt) {
        port_ = port > 0 ? port : freeTcpPort();
        process_ = platform::Process::create(
            {program, "-s", "127.0.0.1", "-p", std::to_string(port_), "-k", password_, "-m", method_});
        auto ended = std::make_shared<std::atomic<bool>>(false);
        if (!process_->launch(std::nullopt, nullptr, nullptr,
                              [ended](platform::Process::Termination) { *ended = true; })) {
            error_ = std::string("cannot start ") + program;
            return;
        }
        ready_ = waitUntil([&] { return *ended || acceptsTcp(port_); }, kStartBound) && !*ended;
        if (!ready_) {
            stop();
            error_ = "ss-server did not start on 127.0.0.1:" + std::to_string(port_);
        }
    }
    if (ready_) error_.clear();
}

ShadowsocksServerProcess::~ShadowsocksServerProcess() { stop(); }

bool ShadowsocksServerProcess::isRunning() const { return process_ && process_->isRunning(); }

void ShadowsocksServerProcess::stop() {
    if (!process_) return;
    process_->terminate();
    if (!waitUntil([&] { return !process_->isRunning(); }, kStopBound)) {
        process_->signal(SIGKILL);
        waitUntil([&] { return !process_->isRunning(); }, kStopBound);
    }
    ready_ = false;
}

}  // namespace demobackend
