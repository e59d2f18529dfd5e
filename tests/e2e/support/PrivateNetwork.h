#pragma once
// Moves the test process into a network namespace of its own, so tunnels, addresses and routes
// made by the test exist only there and the machine's own interfaces are never touched.
#include <string>

namespace e2e {

struct PrivateNetworkResult {
    bool entered = false;
    std::string skipReason;  // set when this machine cannot give a private network (GTEST_SKIP)
    std::string error;       // set when the test itself is at fault (a failure)
};

// Call first thing in the test, before any thread starts: the namespace belongs to the calling
// thread and the threads and children made after it. Brings loopback up there. Needs root, a
// kernel that allows network namespaces, and /dev/net/tun.
PrivateNetworkResult enterPrivateNetwork();

// The interfaces of this process's network namespace, one "name" per entry ("lo", "tun0", ...).
std::string interfacesHere();
// Interfaces, IPv4 addresses and routes of the network this process had before it entered its
// own (the machine's), as text; empty when it cannot be read.
std::string machineNetworkState();

}  // namespace e2e
