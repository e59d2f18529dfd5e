#include "LoopbackHttpTarget.h"

#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "LoopbackPorts.h"

namespace e2e {

LoopbackHttpTarget::LoopbackHttpTarget(std::string body) : body_(std::move(body)) {
    fd_ = demobackend::listenTcp();
    port_ = fd_ >= 0 ? demobackend::localPort(fd_) : 0;
    if (port_ == 0) {
        if (fd_ >= 0) ::close(fd_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpTarget::~LoopbackHttpTarget() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
}

void LoopbackHttpTarget::serve() {
    while (true) {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        ++requests_;
        const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                  std::to_string(body_.size()) + "\r\n\r\n" + body_;
        [[maybe_unused]] const ssize_t written = ::write(client, reply.data(), reply.size());
        ::close(client);
    }
}

}  // namespace e2e
