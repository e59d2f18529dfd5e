#pragma once
// Free ports on 127.0.0.1 and a bounded wait, for the loopback servers of the demo and the tests.
#include <chrono>
#include <functional>

namespace demobackend {

// A TCP port of 127.0.0.1 that was free a moment ago (bound once, then released).
int freeTcpPort();
// The same for UDP.
int freeUdpPort();
// A TCP connection to 127.0.0.1:port is accepted.
bool acceptsTcp(int port);

// Polls pred until it holds or the time runs out; false on timeout.
bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

}  // namespace demobackend
