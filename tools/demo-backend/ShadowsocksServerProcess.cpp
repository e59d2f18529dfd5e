/*
 * Starts ss-server under the server keeper on a loopback TCP port with the given password and
 * cipher method. It counts as ready once a TCP connect to that port succeeds. The constructor sets
 * ready_, port_ and error_, and stop() or the destructor ends the server.
 */
#include "ShadowsocksServerProcess.h"

#include <unistd.h>

#include "LoopbackPorts.h"
#include "ServerProcess.h"
#include "platform/Process.h"

namespace demobackend {

ShadowsocksServerProcess::ShadowsocksServerProcess(std::string password, std::string method, int port)
    : password_(std::move(password)), method_(std::move(method)) {
    if (::access(program, X_OK) != 0) {
        error_ = std::string(program) + " is missing (shadowsocks-libev; scripts/setup installs it)";
        return;
    }
    // A port picked free may be taken before the server binds it: try a few.
    const int attempts = port > 0 ? 1 : 5;
    for (int attempt = 0; attempt < attempts && !process_; ++attempt) {
        port_ = port > 0 ? port : freeTcpPort();
        process_ = launchUntilReady(
            {program, "-s", "127.0.0.1", "-p", std::to_string(port_), "-k", password_, "-m", method_},
            [this] { return acceptsTcp(port_); });
    }
    ready_ = process_ != nullptr;
    // port_ keeps the last port tried, so the message names that one.
    if (!ready_) error_ = "ss-server did not start on 127.0.0.1:" + std::to_string(port_);
}

ShadowsocksServerProcess::~ShadowsocksServerProcess() { stop(); }

// False both before a successful launch and after the process has ended.
bool ShadowsocksServerProcess::isRunning() const { return process_ && process_->isRunning(); }

void ShadowsocksServerProcess::stop() {
    stopProcess(process_);
    ready_ = false;
}

}  // namespace demobackend
