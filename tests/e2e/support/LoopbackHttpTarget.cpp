/*
 * A one-thread HTTP server. The constructor binds a listening socket to port 0 on loopback, reads
 * back the port the kernel chose and starts serve on a thread. serve answers each connection in
 * turn with the fixed body and counts it. The destructor's shutdown makes the blocked accept fail,
 * so serve returns before the join.
 */
#include "LoopbackHttpTarget.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace e2e {

LoopbackHttpTarget::LoopbackHttpTarget(std::string body) : body_(std::move(body)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 is left in address so the kernel picks a free port, and getsockname writes the chosen
    // one back into address.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd_ >= 0) ::close(fd_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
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
        // Reads only up to the end of the headers, or until the client closes; any request body is
        // not waited for.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        // Counted even when the request was cut short by the client.
        ++requests_;
        const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                  std::to_string(body_.size()) + "\r\n\r\n" + body_;
        [[maybe_unused]] const ssize_t written = ::write(client, reply.data(), reply.size());
        ::close(client);
    }
}

}  // namespace e2e
