#pragma once
// A plain HTTP server on an ephemeral port of 127.0.0.1 answering every request with one fixed
// body: something to fetch through a proxy or a tunnel and recognise.
#include <atomic>
#include <string>
#include <thread>

namespace e2e {

class LoopbackHttpTarget {
public:
    explicit LoopbackHttpTarget(std::string body);
    ~LoopbackHttpTarget();
    LoopbackHttpTarget(const LoopbackHttpTarget&) = delete;
    LoopbackHttpTarget& operator=(const LoopbackHttpTarget&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    int requests() const { return requests_; }

private:
    void serve();

    std::string body_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<int> requests_{0};
    std::thread thread_;
};

}  // namespace e2e
