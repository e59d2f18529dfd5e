#pragma once
// Moves the test process into a network namespace of its own with only loopback up, so tunnels,
// addresses, routes and fixed ports of the test exist only there, never meet another test's, and
// nothing reaches a real network or the machine's own interfaces.
#include <string>

namespace e2e {

struct PrivateNetworkOptions {
    // Also a mount namespace of its own, whose mounts reach no other process.
    bool privateMounts = false;
    // The test makes tunnel devices: a machine without /dev/net/tun skips it.
    bool tunnelDevices = true;
};

struct PrivateNetworkResult {
    bool entered = false;
    std::string skipReason;  // set when this machine cannot give a private network (GTEST_SKIP)
    std::string error;       // set when the test itself is at fault (a failure)
};

// Call first thing in the test, before any thread starts: the namespace belongs to the calling
// thread and the threads and children made after it. Needs root and a kernel that allows
// network (and mount) namespaces.
PrivateNetworkResult enterPrivateNetwork(PrivateNetworkOptions options = {});

// The interfaces of this process's network namespace, one "name" per entry ("lo", "tun0", ...).
std::string interfacesHere();
// Interfaces, IPv4 addresses and routes of the network this process had before it entered its
// own (the machine's), as text; empty when it cannot be read.
std::string machineNetworkState();

}  // namespace e2e
