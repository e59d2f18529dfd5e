#pragma once
// A real ss-server (shadowsocks-libev) on 127.0.0.1, started on construction and stopped when the
// object goes. The demo's Shadowsocks servers and the end-to-end tests point at it.
#include <memory>
#include <string>

namespace platform {
class Process;
}

namespace demobackend {

class ShadowsocksServerProcess {
public:
    static constexpr const char* program = "/usr/bin/ss-server";

    // port 0 picks a free one. Check ready() (and error()) after construction.
    ShadowsocksServerProcess(std::string password, std::string method, int port = 0);
    ~ShadowsocksServerProcess();
    ShadowsocksServerProcess(const ShadowsocksServerProcess&) = delete;
    ShadowsocksServerProcess& operator=(const ShadowsocksServerProcess&) = delete;

    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }
    std::string address() const { return "127.0.0.1"; }
    int port() const { return port_; }
    const std::string& password() const { return password_; }
    const std::string& method() const { return method_; }
    bool isRunning() const;

    // Stops the server and waits for its end (SIGKILL after a bounded wait).
    void stop();

private:
    std::string password_;
    std::string method_;
    int port_ = 0;
    bool ready_ = false;
    std::string error_;
    std::shared_ptr<platform::Process> process_;
};

}  // namespace demobackend
